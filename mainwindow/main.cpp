#include "AppMain.h"

int main(int argc, char **argv)
{
    return BrambleworthMain(argc, argv);
}
