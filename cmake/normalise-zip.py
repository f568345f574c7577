#!/usr/bin/env python3
"""normalise-zip.py ARCHIVE EPOCH: writes the ZIP anew, its entries sorted by name, each stamped
with EPOCH (in UTC) and carrying no owner, so that its bytes depend on its contents alone."""

import sys
import time
import zipfile

archive, epoch = sys.argv[1], int(sys.argv[2])
stamp = time.gmtime(max(epoch, 315532800))[:6]  # ZIP times start in 1980
with zipfile.ZipFile(archive) as original:
    entries = [(info.filename, info.external_attr, original.read(info))
               for info in original.infolist() if not info.is_dir()]
with zipfile.ZipFile(archive, "w") as normalised:
    for name, attributes, data in sorted(entries):
        info = zipfile.ZipInfo(name, date_time=stamp)
        info.external_attr = attributes
        info.compress_type = zipfile.ZIP_DEFLATED
        normalised.writestr(info, data, compresslevel=9)
