// The headless renderer's entry point.
#include <string>
#include <vector>

#include "render/render.h"

int main(int argc, char** argv) { return render_main(std::vector<std::string>(argv, argv + argc)); }
