// main() of every suite: a child routine when asked for one, the tests otherwise.
#include <gtest/gtest.h>

#include "support/child_process.h"

int main(int argc, char **argv)
{
    int exit_code = 0;
    if (rvtest::RunChildIfRequested(argc, argv, exit_code))
        return exit_code;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
