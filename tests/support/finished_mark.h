#pragma once
// Tells the launcher that a test program's main got to its end. A Wine process whose
// server went away ends with exit code 0 from wherever it was, so the exit code alone
// cannot tell a finished run from one cut short.
namespace rvtest {

// Writes exit_code to the file named by RVTEST_FINISHED_MARK, when there is one; the
// variable is removed first, so that no process this one starts afterwards writes it.
void MarkFinished(int exit_code);

}  // namespace rvtest
