/*
 * Runs the leaderboard program as a child process and finds out where it listens. start sends the
 * child's output to files in data_dir, passes port 0, and polls the output file until its first
 * line names the address; stop ends the child and collects it. Both share pid_, which goes back to
 * -1 once the child is gone.
 */
#include "apps/desktop/local_board.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace pf::desktop {

namespace {
constexpr const char* kReady = "pubfruit-board: listening on ";
}

std::string board_beside_program() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const auto board = exe.parent_path() / "pubfruit-board";
  return ::access(board.c_str(), X_OK) == 0 ? board.string() : std::string();
}

std::string LocalBoard::start(const std::string& program, const std::string& data_dir, int wait_ms, std::string& why) {
  namespace fs = std::filesystem;
  const std::string log = (fs::path(data_dir) / "board.log").string();
  // Its standard output (the address, then nothing a player needs) goes to
  // a file of its own, read here; its messages to the log.
  const std::string said = (fs::path(data_dir) / "board.out").string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // O_TRUNC empties what an earlier run left, or its old address could be taken for this one's.
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<std::string> argv = {program,
                                   "--set",
                                   "address=127.0.0.1",
                                   "--set",
                                   "port=0",
                                   "--set",
                                   "database=" + (fs::path(data_dir) / "board.db").string()};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, program.c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (spawned != 0) {
    pid_ = -1;
    why = "cannot start " + program;
    return {};
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(said);
    std::string line;
    if (std::getline(in, line) && line.rfind(kReady, 0) == 0) {
      const std::string rest = line.substr(std::char_traits<char>::length(kReady));
      // The address ends at the first space, or at the end of the line when there is none.
      return rest.substr(0, rest.find(' '));
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has already collected the child, so pid_ is cleared and the stop below does not
      // signal an id that may by now belong to another process.
      pid_ = -1;
      break;
    }
    ::usleep(20000);
  }
  stop();
  why = "the local leaderboard service (" + program + ") did not start; see " + log;
  return {};
}

// Does nothing without a child, so a second call changes nothing. Otherwise it waits until the
// child has ended, however long that takes, and so leaves no zombie.
void LocalBoard::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace pf::desktop
