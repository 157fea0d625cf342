#!/bin/sh
# Runs a command and prints its exit code as the last line of its output. A test judged by
# its output (PASS_REGULAR_EXPRESSION) has its exit code ignored by ctest, so its pattern
# names the code it expects: a program that crashed or was ended early cannot pass.
"$@"
code=$?
echo "exit code $code"
exit "$code"
