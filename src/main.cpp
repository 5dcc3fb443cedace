// The kadrell executable: runs the game in GAME_DIR (default: the current folder).
#include <string>
#include <vector>

#include "app/CGameApplication.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    kadrell::CGameApplication application({});
    return application.run(arguments);
}
