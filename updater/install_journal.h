// The journal of an installation, "install.journal" beside "ver.ini": what the installation
// changes in the program folder, so that one cut short by a crash or a power cut is finished or
// undone at the next start of the updater or of the main program. It is replaced whole (written
// beside, flushed, renamed over), so it is either the old journal or the new one.
//
//   staging   new folders and ".tmp" files are being written; nothing old is touched yet
//             (undone: they are removed)
//   swap      every ".tmp" file is complete on the disk; files are being swapped in (finished:
//             the rest are swapped, ".old" files and the [kill] files removed, "ver.ini" written)
//   rollback  a swap failed; the old files are being put back (undone)
//   version   every file is in place and the [kill] files are gone; only "ver.ini" is still to
//             be written (finished: "ver.ini" written, nothing else touched again)
//
//   InstallJournal j; j.state = InstallJournal::State::Staging; ...
//   WriteInstallJournal(AppFile(kInstallJournalName), j);   // before the first change
//   ...
//   RemoveInstallJournal(AppPath());                         // the installation is over
#pragma once
#include <string>
#include <vector>

constexpr char kInstallJournalName[] = "install.journal";
// The copy of a container's INI part that the installer reads.
constexpr char kPatchIniCopyName[] = "tmpb.ini";

struct InstallJournal {
  enum class State { Staging, Swap, Rollback, Version };
  struct Entry {
    std::string name;     // the [file] name
    bool hadOld = false;  // its target existed before the swap (known from the swap on)
  };
  State state = State::Staging;
  std::string version;               // [version] ver, "" when the patch names none
  std::vector<std::string> folders;  // folders the installation creates, in order
  std::vector<Entry> files;
  std::vector<std::string> kill;     // [kill] patterns
};

// Writes the journal durably (flushed, and its folder's entry too). False on an error.
bool WriteInstallJournal(const std::string& path, const InstallJournal& journal);
// False when there is no journal or it is not one that this program wrote.
bool ReadInstallJournal(const std::string& path, InstallJournal* journal);
// Removes the journal of the folder and flushes the folder's entries.
bool RemoveInstallJournal(const std::string& folder);
