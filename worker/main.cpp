/*
 * Hands the converted arguments to runWorker, which ends the process itself.
 */
#include "worker/WorkerProgram.h"

int main(int argc, char** argv)
{
    nurvo::runWorker(nurvo::utf8Arguments(argc, argv));
}
