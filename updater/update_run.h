// One run of the updater as a self-update hands it on: the installer starts the new updater with
// "reshell" and this record in its environment (ZV_UPDATE_RUN), and the new updater goes on with
// the run and ends it as the old one would have.
//
//   text: "<main>[ <version>]...": <main> is 1 when the main program quit for the run's patches
//   (every end of the run starts it again) and 0 otherwise; each version (plain spelling,
//   "1.0.0.4") was installed by the run, oldest first. None is installed twice in one run.
//
//   spawn.environment = {UpdateRunEntry(run)};             // the updater that self-updates
//   UpdateRun carried; std::string why;
//   if (TakeUpdateRun(&carried, &why) == CarriedRun::Taken) engine.ContinueRun(carried);
//                                                          // the new one, before it starts anything
// The record is outside input for the new updater: a text past its bounds or not of this form is
// refused whole, and the run starts afresh.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr char kUpdateRunVariable[] = "ZV_UPDATE_RUN";
// Versions carried at most (the most recent ones); no run installs that many in practice.
constexpr size_t kMaxUpdateRunVersions = 256;
// "1" and, per version, a blank and at most "255.255.255.255".
constexpr size_t kMaxUpdateRunBytes = 1 + kMaxUpdateRunVersions * 16;

struct UpdateRun {
  bool mainQuit = false;
  std::vector<uint32_t> installed;  // as get_long reads them, oldest first
};

std::string FormatUpdateRun(const UpdateRun& run);
// False, with the reason in *why, for a text that is not a record within the bounds.
bool ParseUpdateRun(const std::string& text, UpdateRun* run, std::string* why);
// "ZV_UPDATE_RUN=<text>", for the environment of the updater that a self-update starts.
std::string UpdateRunEntry(const UpdateRun& run);

enum class CarriedRun { None, Taken, Refused };
// Takes the record out of this process's environment (no program that this process starts
// inherits it) and reads it. Call before any other thread runs.
CarriedRun TakeUpdateRun(UpdateRun* run, std::string* why);
