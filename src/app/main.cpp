/*
 * Hands the process's arguments to app::Main and returns its exit code.
 */
#include "app/entry.h"

int main(int argc, char** argv) { return quorvel::app::Main(argc, argv); }
