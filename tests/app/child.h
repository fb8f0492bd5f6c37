// A child process of the program for process tests: arguments, environment changes, stdout
// and stderr captured in files, signals, and a bounded wait.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"

namespace quorvel::testing {

// Starts a program with fork and execve and lets a test watch it from outside. Output goes to
// files that are read afresh on each call, so it can be examined while the program still runs. The
// child leads its own process group, which the timeout in Wait and the destructor kill as a whole.
// C linkage makes this the C library's own environ, although it is declared inside a namespace.
extern "C" char** environ;

class Child {
 public:
  // env: name -> value; a value of nullopt removes the variable.
  Child(const std::string& exe, const std::vector<std::string>& args,
        const std::map<std::string, std::optional<std::string>>& env, const std::string& outDir) {
    out_ = outDir + "/out." + std::to_string(seq()) + ".txt";
    err_ = out_ + ".err";
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      std::string k = kv.substr(0, kv.find('='));
      // Each name in env drops its inherited entry, and the loop below adds back only those with a
      // value; DISPLAY mapped to nullopt therefore ends up unset.
      if (!env.count(k)) envs.push_back(kv);
    }
    for (const auto& [k, v] : env)
      if (v) envs.push_back(k + "=" + *v);
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      // With its own group, kill(-pid_) also reaches helpers the program started that stayed in
      // the group.
      setpgid(0, 0);
      int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      // The signal mask survives fork and execve, so signals blocked in the test's thread would
      // otherwise stay blocked in the program.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      std::vector<char*> a, en;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      for (auto& s : envs) en.push_back(s.data());
      en.push_back(nullptr);
      execve(exe.c_str(), a.data(), en.data());
      // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
      // from the test process.
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !done_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int pid() const { return pid_; }
  // Goes to the process alone, not to its group.
  void Signal(int sig) const { kill(pid_, sig); }
  // The exit code, or -1 when it did not end in time (it is then killed), or 128 + a signal.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      int st = 0;
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        done_ = true;
        // A program ended by SIGKILL (9) gives 137.
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      if (std::chrono::steady_clock::now() >= until) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        done_ = true;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  bool Running() {
    if (done_) return false;
    return waitpid(pid_, nullptr, WNOHANG) == 0;
  }
  std::string Out() const { return ReadFile(out_).value_or(""); }
  std::string Err() const { return ReadFile(err_).value_or(""); }
  // Waits until stdout holds `part`; false after `limit`.
  bool WaitOut(const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (Out().find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  static int seq() {
    static int n = 0;
    return ++n;
  }
  pid_t pid_ = -1;
  // Set when Wait has reaped the child, so the destructor does not signal a pid that may be in use
  // again.
  bool done_ = false;
  std::string out_, err_;
};

}  // namespace quorvel::testing
