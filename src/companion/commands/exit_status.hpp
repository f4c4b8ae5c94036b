// The exit statuses that the commands share (text and diff have their own, as diff(1) does).
#pragma once

namespace companion {

inline constexpr int exit_failure = 1;  // a library, or writing a result, failed
inline constexpr int exit_usage = 2;    // the command line is wrong, or its options do not go together

}  // namespace companion
