// Patch installation: the updater's installer putting a patch of 43 files (86 MB) into a program
// folder that holds the old versions of those files, against copying the same 43 files over the
// old ones and flushing each to the disk, which is what an installation must at least do. Both
// start from inputs in the page cache after a sync, each run in a child process of its own;
// the runs alternate which side goes first. Wall time, CPU seconds, the rate kept (MB/s) and the
// child's peak RSS and PSS at the end of its work; min / median / max over the runs and the
// ratio of the medians.
//   update_install_bench [--runs N] [--files N] [--megabytes N]
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_figures.h"
#include "platform/sys/tick.h"
#include "tests/updater/patch_builder.h"
#include "updater/app_path.h"
#include "updater/patch_install.h"

namespace fs = std::filesystem;

namespace {

struct Sample {
  double wall = 0, cpu = 0, peakRssMb = 0, pssMb = 0;
  bool ok = false;
};

using benchfig::CpuSeconds;
using benchfig::Median;
using benchfig::PrintRange;

// The process's peak resident size so far, in MB.
double PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

std::string Data(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  return s;
}

// Runs `work` in a child process and gives its costs, measured in the child.
template <typename Work>
Sample InChild(Work work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  sync();  // what the set-up left dirty is not this run's cost
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Sample s;
    uint64_t t0 = MonotonicMs();
    double c0 = CpuSeconds("self");
    s.ok = work();
    s.wall = (MonotonicMs() - t0) / 1000.0;
    s.cpu = CpuSeconds("self") - c0;
    s.peakRssMb = PeakRssMb();
    s.pssMb = benchfig::MemoryOf("self").pssMb;
    if (write(fds[1], &s, sizeof s) != sizeof s) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  Sample s;
  if (read(fds[0], &s, sizeof s) != sizeof s) s.ok = false;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return s;
}

bool CopyAndFlush(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = in >= 0 && out >= 0;
  std::vector<char> buffer(1 << 20);
  for (ssize_t n; ok && (n = read(in, buffer.data(), buffer.size())) > 0;)
    ok = write(out, buffer.data(), static_cast<size_t>(n)) == n;
  ok = ok && fsync(out) == 0;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok;
}


class QuietHost : public PatchInstallHost {
 public:
  void PumpMessages() override {}
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, files = 43, megabytes = 86;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--runs") runs = std::max(1, atoi(argv[i + 1]));
    else if (a == "--files") files = std::max(1, atoi(argv[i + 1]));
    else if (a == "--megabytes") megabytes = std::max(1, atoi(argv[i + 1]));
  }
  fs::path dir = fs::temp_directory_path() / ("zv_install_bench_" + std::to_string(getpid()));
  const std::string prog = (dir / "prog").string(), source = (dir / "source").string(),
                    copy = (dir / "copy").string();
  fs::create_directories(source);
  // Sizes from 1 to 3 parts of a share, so that large and small files mix; the last one takes
  // what is left of the total.
  const size_t total = static_cast<size_t>(megabytes) << 20;
  std::vector<size_t> sizes;
  size_t parts = 0;
  for (int i = 0; i < files; ++i) parts += 1 + i % 3;
  size_t used = 0;
  for (int i = 0; i < files; ++i) {
    size_t size = i + 1 == files ? total - used : total / parts * (1 + i % 3);
    sizes.push_back(size);
    used += size;
  }
  const std::string container = (dir / "p1.zvp").string();
  {
    // Built and let go before the runs: the children start from a small process.
    PatchBuilder patch;
    patch.Version("1.0.0.4").Folder("data");
    for (int i = 0; i < files; ++i) {
      std::string bytes = Data(sizes[i], static_cast<uint32_t>(i + 1));
      patch.File("data/f" + std::to_string(i) + ".bin", bytes);
      std::ofstream(source + "/f" + std::to_string(i) + ".bin", std::ios::binary) << bytes;
    }
    if (!patch.WriteTo(container)) {
      fprintf(stderr, "cannot write the patch\n");
      return 1;
    }
  }
  malloc_trim(0);
  // The folder as an installed program has it: the old versions of the files.
  auto oldFolder = [&](const std::string& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder + "/data");
    for (int i = 0; i < files; ++i)
      std::ofstream(folder + "/data/f" + std::to_string(i) + ".bin", std::ios::binary) << "old version";
    std::ofstream(folder + "/ver.ini") << "[ver]\nver=1.0.0.3\n";
  };

  std::vector<double> iw, ic, ir, ip, cw, cc, cr, cp;
  for (int r = 0; r < runs; ++r) {
    oldFolder(prog);
    oldFolder(copy);
    auto install = [&] {
      Sample s = InChild([&] {
        SetAppPath(prog);
        QuietHost host;
        return Init_f(container, host) == InstallResult::Installed;
      });
      if (!s.ok) {
        fprintf(stderr, "install run %d failed\n", r);
        return;
      }
      iw.push_back(s.wall), ic.push_back(s.cpu), ir.push_back(s.peakRssMb), ip.push_back(s.pssMb);
    };
    auto reference = [&] {
      Sample s = InChild([&] {
        bool ok = true;
        for (int i = 0; i < files && ok; ++i)
          ok = CopyAndFlush(source + "/f" + std::to_string(i) + ".bin", copy + "/data/f" + std::to_string(i) + ".bin");
        return ok;
      });
      if (!s.ok) {
        fprintf(stderr, "copy run %d failed\n", r);
        return;
      }
      cw.push_back(s.wall), cc.push_back(s.cpu), cr.push_back(s.peakRssMb), cp.push_back(s.pssMb);
    };
    if (r % 2 == 0) install(), reference();
    else reference(), install();
  }
  auto rates = [&](const std::vector<double>& walls) {
    std::vector<double> out;
    for (double w : walls) out.push_back(w > 0 ? megabytes / w : 0);
    return out;
  };
  auto ms = [](std::vector<double> seconds) {
    for (double& s : seconds) s *= 1000;
    return seconds;
  };
  printf("patch install, %d files, %d MB, %d runs\n", files, megabytes, runs);
  PrintRange("install wall", ms(iw), "ms");
  PrintRange("install rate", rates(iw), "MB/s");
  PrintRange("install cpu", ms(ic), "ms");
  PrintRange("install peak RSS", ir, "MB");
  PrintRange("install PSS at the end", ip, "MB");
  PrintRange("copy+flush wall", ms(cw), "ms");
  PrintRange("copy+flush rate", rates(cw), "MB/s");
  PrintRange("copy+flush cpu", ms(cc), "ms");
  PrintRange("copy+flush peak RSS", cr, "MB");
  PrintRange("copy+flush PSS at the end", cp, "MB");
  printf("  ratio install/copy+flush (medians): wall %s (at most 4 wanted), cpu %s\n",
         benchfig::Ratio(Median(iw), Median(cw)).c_str(), benchfig::Ratio(Median(ic), Median(cc)).c_str());
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
