// main() of every suite: a child routine when asked for one, the tests otherwise.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/finished_mark.h"

int main(int argc, char **argv)
{
    int exit_code = 0;
    if (rvtest::RunChildIfRequested(argc, argv, exit_code))
        return exit_code;
    testing::InitGoogleTest(&argc, argv);
    exit_code = RUN_ALL_TESTS();
    rvtest::MarkFinished(exit_code);
    return exit_code;
}
