// Which members of an archive get a record: the rules on a member's name alone, as stored in the
// archive. A name is only ever compared, never used as a path.
#pragma once

#include <string_view>

namespace vrellix::archive {

// True when the name ends in ".rpl" in any letter case.
bool isReplayMemberName(std::string_view name);

// True when the name's last component begins with "." or one of its folders is "__MACOSX", as
// archives made on some systems carry files that nobody put there on purpose.
bool isHiddenMember(std::string_view name);

} // namespace vrellix::archive
