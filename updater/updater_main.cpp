// zorvane_update: checks the update server, downloads, verifies and installs patches, and starts
// the main program again.
#include <string>
#include <vector>

#include "platform/sys/session_bus.h"
#include "updater/plain_board.h"
#include "updater/update_board.h"
#include "updater/updater_launch.h"

int main(int argc, char** argv) {
  ForbidSessionBusAutolaunch();  // before any thread: no message bus that outlives the updater
  std::vector<std::string> args(argv, argv + argc);
  return RunUpdater(args, [](UpdateEngine& engine, UpdaterGlobals&) -> std::unique_ptr<UpdaterWindow> {
    auto board = std::make_unique<UpdateBoard>(UpdateBoard::Hooks{
        [&engine](UINT msg, WPARAM wParam) { engine.OnMainProgramMessage(msg, wParam); },
        [&engine] { engine.EndUpdater("board closed"); }, [&engine] { engine.EndForLostDisplay(); }});
    if (board->Create()) return board;
    // Without a display the updater still runs, with a board that has no pixels.
    return std::unique_ptr<UpdaterWindow>(new PlainBoard(engine));
  });
}
