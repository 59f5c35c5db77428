// Reads a generated CSV file of about 50 MB (6 columns, some quoted fields with
// commas, doubled quotes and line breaks) with csv::ReadAll and with Python 3's
// csv module, each into lists of rows, and prints both speeds and their ratio.
// Only the parse is timed: the file is in memory before the clock starts.
//
//   csv_bench [megabytes]     (default 50)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "platform/csv/csv.hpp"

namespace {

using namespace zeltra;

std::string generate(std::size_t bytes) {
  const char* names[] = {"Mario", "Anna", "Élodie", "Giuseppe", "Chiara", "Luca", "Dmitrij"};
  const char* surnames[] = {"Rossi", "Bianchi", "D'Amico-Neri", "De Santis", "Müller", "Verdi"};
  std::mt19937 rng(42);
  std::string out = "ID,NOME,COGNOME,NOTE,CLASSE,EMAIL\n";
  for (unsigned id = 1; out.size() < bytes; ++id) {
    const char* name = names[rng() % std::size(names)];
    const char* surname = surnames[rng() % std::size(surnames)];
    out += std::to_string(id) + ',' + name + ',' + surname + ',';
    switch (rng() % 4) {
      case 0:
        out += "\"Rome, Italy\"";
        break;
      case 1:
        out += "\"first line\nsecond, with \"\"quotes\"\"\"";
        break;
      default:
        out += "plain note " + std::to_string(rng() % 1000);
    }
    out += ',' + std::to_string(1 + rng() % 5) + "ABCDE"[rng() % 5] + ',';
    out += std::string(name) + '.' + std::to_string(id) + "@example.org\r\n";
  }
  return out;
}

double bestSeconds(int runs, const std::string& text, std::size_t& rows) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto result = csv::ReadAll(text);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (result.has_error()) {
      std::cerr << "parse failed: " << result.error().message << "\n";
      std::exit(1);
    }
    rows = result->size();
    best = std::min(best, took.count());
  }
  return best;
}

// Python's best of three, in seconds, or a negative value when it cannot run.
double pythonSeconds(const std::filesystem::path& file) {
  const std::string script =
      "import csv,io,sys,time\n"
      "data=open(sys.argv[1],encoding='utf-8',newline='').read()\n"
      "best=1e9\n"
      "for _ in range(3):\n"
      "    t=time.perf_counter(); rows=list(csv.reader(io.StringIO(data,newline='')))\n"
      "    best=min(best,time.perf_counter()-t)\n"
      "print(best, len(rows))\n";
  const std::string command = "python3 -c \"$ZELTRA_BENCH_SCRIPT\" '" + file.string() + "'";
  setenv("ZELTRA_BENCH_SCRIPT", script.c_str(), 1);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[256] = {};
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  if (pclose(pipe) != 0 || !read) return -1;
  double seconds = -1;
  std::istringstream(buffer) >> seconds;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zeltra-csv-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "teachers.csv";

  const std::string text = generate(megabytes * 1000 * 1000);
  std::ofstream(file, std::ios::binary) << text;
  const double mb = static_cast<double>(text.size()) / 1e6;

  // A tenth of the file first: the same speed on both shows the reader is linear.
  std::size_t rows = 0;
  const std::string tenth = text.substr(0, text.rfind("\r\n", text.size() / 10) + 2);
  const double tenthSeconds = bestSeconds(3, tenth, rows);
  std::printf("csv::ReadAll  %8.1f MB  %8zu rows  %8.1f MB/s\n",
              static_cast<double>(tenth.size()) / 1e6, rows,
              static_cast<double>(tenth.size()) / 1e6 / tenthSeconds);
  const double seconds = bestSeconds(3, text, rows);
  std::printf("csv::ReadAll  %8.1f MB  %8zu rows  %8.1f MB/s\n", mb, rows, mb / seconds);

  const double python = pythonSeconds(file);
  std::filesystem::remove_all(dir);
  if (python <= 0) {
    std::cerr << "python3 csv did not run\n";
    return 1;
  }
  std::printf("python3 csv   %8.1f MB  %8s       %8.1f MB/s\n", mb, "", mb / python);
  std::printf("ratio         %.1fx\n", python / seconds);
  return 0;
}
