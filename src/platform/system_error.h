#pragma once
// Errors of failed file, folder and process calls in the system's own
// numbering (errno values on Linux, system error codes on Windows), with the
// few that callers tell apart.

#include <string>

namespace platform {

namespace oserror {
#if defined(_WIN32)
inline constexpr int kNotFound = 2;     // file not found
inline constexpr int kNotFolder = 267;  // a name that should be a folder is not
inline constexpr int kAccessDenied = 5;
inline constexpr int kNotExecutable = 193;  // not a program for this system
inline constexpr int kBusy = 32;            // held open by another process
inline constexpr int kInvalid = 87;
inline constexpr int kTooBig = 206;  // a name or the command line is too long
inline constexpr int kNameTooLong = 206;
inline constexpr int kNoSpace = 112;
#else
inline constexpr int kNotFound = 2;       // ENOENT
inline constexpr int kNotFolder = 20;     // ENOTDIR
inline constexpr int kAccessDenied = 13;  // EACCES
inline constexpr int kNotExecutable = 8;  // ENOEXEC
inline constexpr int kBusy = 26;          // ETXTBSY
inline constexpr int kInvalid = 22;       // EINVAL
inline constexpr int kTooBig = 7;         // E2BIG
inline constexpr int kNameTooLong = 36;   // ENAMETOOLONG
inline constexpr int kNoSpace = 28;       // ENOSPC
#endif
}  // namespace oserror

// This thread's error of its last failed file, folder or process call.
int LastSystemError();
// The system's own words for `error`.
std::string SystemErrorText(int error);

}  // namespace platform
