#!/usr/bin/env python3
"""How long headless Chromium takes to open results pages: for each PAGE, the time from the
start of navigation to the end of the load event, as the page's own Navigation Timing records
it, best and median of RUNS fresh loads. Measured and printed, never asserted.

    /usr/bin/python3 bench/page_load.py [--runs=N] PAGE...

Needs chromium and chromedriver on PATH and python3-selenium (Debian's packages).
"""

import os
import shutil
import statistics
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for argument in ("--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile, "--window-size=1280,900"):
        options.add_argument(argument)
    if os.geteuid() == 0:  # Chromium's sandbox refuses to start as root, and only then
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(executable_path=shutil.which("chromedriver")),
                            options=options)


def main(words):
    runs = 5
    pages = []
    for word in words:
        if word.startswith("--runs="):
            runs = int(word[len("--runs="):])
        else:
            pages.append(word)
    if not pages or shutil.which("chromium") is None or shutil.which("chromedriver") is None:
        print(__doc__.strip(), file=sys.stderr)
        return 1
    profile = tempfile.mkdtemp(prefix="chromium-profile-")
    driver = browser(profile)
    try:
        for page in pages:
            address = "file://" + os.path.abspath(page)
            driver.get(address)  # the file in the page cache, the browser warmed up
            times = []
            for _ in range(runs):
                driver.get("about:blank")
                driver.get(address)
                times.append(driver.execute_script(
                    "return performance.getEntriesByType('navigation')[0].loadEventEnd"))
            rows = driver.execute_script("return document.querySelectorAll('tbody tr').length")
            size = os.path.getsize(page) / (1024 * 1024)
            print(f"{page}: {rows} rows, {size:.1f} MiB: load event after "
                  f"{min(times) / 1000:.3f} s (best), {statistics.median(times) / 1000:.3f} s "
                  f"(median of {runs})")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
