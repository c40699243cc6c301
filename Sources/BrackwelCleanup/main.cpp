#include "BrackwelCleanup/CleanupWorker.h"

int main(int argc, char **argv)
{
    Tessaline::CleanupWorker::main(argc, argv);
    return 0;
}
