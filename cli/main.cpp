#include <iostream>

#include "cli/demo.h"

int main() { return cli::RunDemo(std::cout); }
