// Init.cc - start-up sequence, option helpers, refusal of unusable payloads,
// the decomposition report, the banner and the crash reporter (see Init.h).
//
// Start-up runs its steps in a fixed order (standard descriptors and the
// watch on standard output, communicator, stop-watch, default log streams,
// "--help", "--log", signals, switches, layout defaults, report, banner), so
// "--help" always prints on the Message stream and the report shows the
// parsed defaults.
//
// The crash reporter runs inside a signal handler: it formats into a fixed
// buffer on its own stack, writes with write(2), symbolises frames with
// dladdr1 (what backtrace_symbols_fd does inside, without allocating) so that
// it sees each write, and ends with _exit. SIGPIPE, SIGSEGV and SIGTRAP are
// blocked while it runs; a report standard output does not take is written
// again, whole, to standard error. It runs on an alternate signal stack, so
// that a stack overflow is reported too: the program's own when it has one,
// else one the installation maps.
#include "Init.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "Assert.h"
#include "Log.h"
#include "StandardStreams.h"
#include "Threads.h"
#include "communicator/Communicator.h"
#include "qcd/action/fermion/WilsonKernelsStatic.h"
#include "simd/Tessel_vector_types.h"
#include "stencil/Lebesgue.h"

namespace Tessel {

std::vector<int> Tessel_default_latt;
std::vector<int> Tessel_default_mpi;
void *Tessel_backtrace_buffer[256];

namespace {

// Sizes and lane counts of the four vector types shown by the decomposition
// report.
struct VectorTypeInfo {
  const char *label;
  unsigned bits;
  int lanes;
};
const VectorTypeInfo kVectorTypes[] = {
    {"vRealF         : ", 8 * sizeof(vRealF), vRealF::Nsimd()},
    {"vRealD         : ", 8 * sizeof(vRealD), vRealD::Nsimd()},
    {"vComplexF      : ", 8 * sizeof(vComplexF), vComplexF::Nsimd()},
    {"vComplexD      : ", 8 * sizeof(vComplexD), vComplexD::Nsimd()},
};

const char *const kHelpLines[] = {
    "--help : this message",
    "--debug-signals : catch sigsegv and print a blame report",
    "--debug-stdout  : print stdout from EVERY node",
    "--decomposition : report on default omp,mpi and simd decomposition",
    "--mpi n.n.n.n   : default MPI decomposition",
    "--threads n     : default number of OMP threads",
    "--tessel n.n.n.n  : default Tessel size",
    // One line in two literals; the parentheses mark the joining as meant.
    ("--log list      : comma separted list of streams from "
     "Error,Warning,Message,Performance,Iterative,Integrator,Debug"),
};

// The banner: four rows of brick wall, six rows of block letters set into the
// wall, four more rows of wall. Each row is written as left / middle / right
// so that the colour strings can sit between the parts.
const char *const kWallRows[2] = {
    "_____|_____|_____|_____|_____|_____|_____|_____|_____|_____|____",
    "__|_____|_____|_____|_____|_____|_____|_____|_____|_____|_____|_",
};
const char *const kLetterRows[6] = {
    "   #######  ######   #####   #####  ######  #        ",
    "      #     #       #       #       #       #        ",
    "      #     #####    ####    ####   #####   #        ",
    "      #     #            #       #  #       #        ",
    "      #     #       #    #  #    #  #       #        ",
    "      #     ######   #####   #####  ######  ######   ",
};
const char *const kLetterLeft = "_____|";
const char *const kLetterRight = "|____";

const char *const kNotice[] = {
    "Tessel: a data-parallel C++17 library for lattice QCD.",
    "Fields on four- and five-dimensional lattices in SIMD layouts,",
    "the Wilson and domain-wall Dirac operators and their hopping term.",
    "",
    "Tessel is provided as it is, WITHOUT ANY WARRANTY of any kind:",
    "not that it works, that it suits a particular purpose,",
    "or that the numbers it prints are right.",
    "",
    "Check the results that matter by an independent route",
    "before you rely on them.",
};

// Refuses a command line whose payload the library cannot use: one line on
// the Error stream (standard error when "--log" disabled it or standard
// output does not take it), exit status 1.
[[noreturn]] void RefuseOption(const std::string &option, const std::string &payload,
                               const char *expected) {
  TesselLogExitReason(TesselLogError, "Refused command line: " + option + " " +
                                          TesselQuotedText(payload) + ": expected " + expected);
  std::exit(1);
}

// Says why TesselDefaultSimd cannot spread a lane count, before its check
// stops the process.
void RefuseLaneCount(const std::string &why) {
  std::fflush(stdout);
  std::fprintf(stderr, "Tessel: TesselDefaultSimd refused: %s\n", why.c_str());
  std::fflush(stderr);
}

bool AllAtLeast(const std::vector<int> &v, size_t from, int lowest) {
  for (size_t i = from; i < v.size(); i++)
    if (v[i] < lowest) return false;
  return true;
}

bool ValidThreads(const std::vector<int> &v) { return v.size() == 1; }
bool ValidLattice(const std::vector<int> &v) { return v.size() == 4 && AllAtLeast(v, 0, 1); }
bool ValidProcesses(const std::vector<int> &v) {
  return v.size() == 4 && std::all_of(v.begin(), v.end(), [](int n) { return n == 1; });
}
// A first 0 selects the bit-interleaved order, which reads nothing after it
// (a lone 0 included); otherwise one block size per dimension.
bool ValidBlocking(const std::vector<int> &v) {
  if (!v.empty() && v[0] == 0) return true;
  return v.size() == 4 && AllAtLeast(v, 0, 1);
}

// Reads the payload of option into out; refuses it unless valid(out).
void ReadCheckedList(char **begin, char **end, const std::string &option,
                     bool (*valid)(const std::vector<int> &), const char *expected,
                     std::vector<int> &out) {
  std::string payload = TesselCmdOptionPayload(begin, end, option);
  TesselCmdOptionIntVector(payload, out);
  if (!valid(out)) RefuseOption(option, payload, expected);
}

void MessageLine(const char *text) { std::cout << TesselLogMessage << text << std::endl; }

void PrintHelp() {
  for (const char *line : kHelpLines) MessageLine(line);
}

// The program's name as its lines on standard error begin: argv[0] without
// its directories.
std::string ProgramName(int argc, char **argv) {
  if (argc < 1 || argv[0] == nullptr || argv[0][0] == 0) return "Tessel";
  const std::string path = argv[0];
  return path.substr(path.rfind('/') + 1);
}

// "--help": the help text, then exit 0; a help text that standard output did
// not take is no success: one line on standard error, exit 1.
[[noreturn]] void Help(int argc, char **argv) {
  PrintHelp();
  std::string reason;
  if (TesselStandardOutputFailed(reason)) {
    TesselStandardErrorLine(ProgramName(argc, argv) +
                            ": cannot write the help text to standard output (" + reason + ")");
    std::exit(1);
  }
  std::exit(EXIT_SUCCESS);
}

void PrintDecomposition() {
  std::cout << TesselLogMessage << "Tessel Decomposition\n";
  std::cout << TesselLogMessage << "\tOpenMP threads : " << TesselThread::_threads << std::endl;
  std::cout << TesselLogMessage
            << "\tMPI tasks      : " << TesselCmdVectorIntToString(TesselDefaultMpi()) << std::endl;
  for (const VectorTypeInfo &t : kVectorTypes)
    std::cout << TesselLogMessage << "\t" << t.label << t.bits << "bits ; "
              << TesselCmdVectorIntToString(TesselDefaultSimd(4, t.lanes)) << std::endl;
}

void PrintBanner() {
  for (int r = 0; r < 4; r++) std::cout << Logger::RED << kWallRows[r % 2] << std::endl;
  for (int r = 0; r < 6; r++)
    std::cout << Logger::RED << kLetterLeft << Logger::PURPLE << kLetterRows[r] << Logger::RED
              << kLetterRight << std::endl;
  for (int r = 0; r < 4; r++)
    std::cout << (r % 2 ? Logger::BLUE : Logger::GREEN) << kWallRows[r % 2] << std::endl;

  std::cout << std::endl;
  std::cout << std::endl;
  std::cout << Logger::YELLOW << std::endl;
  std::cout << std::endl;
  for (const char *line : kNotice) std::cout << line << std::endl;
  std::cout << Logger::BLACK << std::endl;
}

// The signals the reporter catches; each is blocked while a report runs, so
// that a second one cannot cut the report of the first short.
void AddCaughtSignals(sigset_t &set) {
  sigaddset(&set, SIGSEGV);
  sigaddset(&set, SIGTRAP);
}

int InstallCrashReporter(int sig) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sigemptyset(&sa.sa_mask);
  AddCaughtSignals(sa.sa_mask);
  sa.sa_sigaction = Tessel_sa_signal_handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  return sigaction(sig, &sa, nullptr);
}

// The size of the reporter's own signal stack: a report of 256 frames uses
// about 7 KiB (the signal frame with AVX-512 state, the unwinder, dladdr1),
// 9 KiB under the sanitizers; 64 KiB leaves room, and the system's own figure
// for a signal stack (which grows with the machine's register state) is the
// floor.
size_t ReporterStackSize() {
  const long system = sysconf(_SC_SIGSTKSZ);
  return std::max<size_t>(system > 0 ? size_t(system) : 0, 64 * 1024);
}

// Gives the calling thread an alternate signal stack unless it has one
// enabled already (a program's own, or ours from an earlier installation),
// which is kept. Ours is mapped with an inaccessible page below it, so that
// an overrun faults instead of writing over other memory. When no stack can
// be had, the reporter still runs on the interrupted stack.
void EnsureSignalStack() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t size = (ReporterStackSize() + page - 1) / page * page;
  void *block =
      mmap(nullptr, page + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return;
  stack_t ours;
  std::memset(&ours, 0, sizeof(ours));
  ours.ss_sp = static_cast<char *>(block) + page;
  ours.ss_size = size;
  if (mprotect(block, page, PROT_NONE) != 0 || sigaltstack(&ours, nullptr) != 0)
    munmap(block, page + size);
}

// The first backtrace() of a process may load the unwinder and allocate; do
// that here, outside any signal handler.
void PrepareBacktrace() {
  void *frame[1];
  backtrace(frame, 1);
}

// The crash report's writer for one descriptor: formats into a fixed buffer
// and writes it with write(2) at each line's end (or when the buffer is
// full, for long symbol names). After the first write that fails (an error,
// or none of the bytes taken) it writes nothing more, so that a descriptor
// that stops part way is not left with a report full of gaps. Only
// async-signal-safe calls.
class ReportWriter {
public:
  explicit ReportWriter(int fd) : fd_(fd) {}

  bool ok() const { return ok_; }

  void Add(const char *s) {
    while (*s) Put(*s++);
  }
  void AddHex(unsigned long long v) {
    char digits[16];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v);
    while (n) Put(digits[--n]);
  }
  void AddDec(long long v) {
    unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
    if (v < 0) Put('-');
    char digits[20];
    int n = 0;
    do {
      digits[n++] = char('0' + u % 10);
      u /= 10;
    } while (u);
    while (n) Put(digits[--n]);
  }
  // Ends a line: the newline, then everything buffered to the descriptor.
  void EndLine() {
    Put('\n');
    Flush();
  }

private:
  void Put(char c) {
    if (len_ == sizeof(text_)) Flush();
    text_[len_++] = c;
  }
  void Flush() {
    size_t done = 0;
    while (ok_ && done < len_) {
      const ssize_t w = write(fd_, text_ + done, len_ - done);
      if (w > 0)
        done += size_t(w);
      else if (!(w < 0 && errno == EINTR))
        ok_ = false;
    }
    len_ = 0;
  }

  int fd_;
  char text_[256];
  size_t len_ = 0;
  bool ok_ = true;
};

// The symbol string of a return address in the form backtrace_symbols_fd
// gives it, "file(symbol+0xoffset)[0xaddress]" (offset from the file's load
// bias when no symbol is known), written piece by piece so that the writer
// sees every write.
void AddSymbol(ReportWriter &out, void *address) {
  const uintptr_t at = (uintptr_t)address;
  Dl_info info;
  struct link_map *map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) && info.dli_fname &&
      info.dli_fname[0]) {
    out.Add(info.dli_fname);
    const uintptr_t bias = map ? (uintptr_t)map->l_addr : 0;
    if (info.dli_sname || bias) {
      const uintptr_t base = info.dli_sname ? (uintptr_t)info.dli_saddr : bias;
      out.Add("(");
      if (info.dli_sname) out.Add(info.dli_sname);
      out.Add(at >= base ? "+0x" : "-0x");
      out.AddHex(at >= base ? at - base : base - at);
      out.Add(")");
    }
  }
  out.Add("[0x");
  out.AddHex(at);
  out.Add("]");
}

// Writes the whole crash report to fd; true when fd took all of it.
bool WriteReport(int fd, const siginfo_t *si, const greg_t *gregs, int frames) {
  ReportWriter out(fd);
  out.Add("Caught signal ");
  out.AddDec(si->si_signo);
  out.EndLine();
  out.Add("  mem address ");
  out.AddHex((unsigned long long)(uintptr_t)si->si_addr);
  out.EndLine();
  out.Add("         code ");
  out.AddDec(si->si_code);
  out.EndLine();
  out.Add("  instruction ");
  out.AddHex((unsigned long long)gregs[REG_RIP]);
  out.EndLine();

  static const struct {
    const char *name;
    int index;
  } registers[17] = {{"rdi", REG_RDI}, {"rsi", REG_RSI}, {"rbp", REG_RBP}, {"rbx", REG_RBX},
                     {"rdx", REG_RDX}, {"rax", REG_RAX}, {"rcx", REG_RCX}, {"rsp", REG_RSP},
                     {"rip", REG_RIP}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10},
                     {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
                     {"r15", REG_R15}};
  for (const auto &r : registers) {
    out.Add("  ");
    out.Add(r.name);
    out.Add(" ");
    out.AddHex((unsigned long long)gregs[r.index]);
    out.EndLine();
  }

  for (int i = 0; i < frames && out.ok(); i++) {
    out.Add("BackTrace Strings: ");
    out.AddDec(i);
    out.Add(" ");
    AddSymbol(out, Tessel_backtrace_buffer[i]);
    out.EndLine();
  }
  return out.ok();
}

} // namespace

void Tessel_init(int *argc, char ***argv) {
  // Before anything is opened, so that no file takes a standard descriptor.
  TesselOpenStandardDescriptors();
  TesselWatchStandardOutput();
  CartesianCommunicator::Init(argc, argv);
  char **begin = *argv;
  char **end = *argv + *argc;

  Logger::StopWatch.Start();

  std::vector<std::string> logstreams;
  TesselCmdOptionCSL("Error,Warning,Message,Performance", logstreams);
  TesselLogConfigure(logstreams);

  if (TesselCmdOptionExists(begin, end, "--help")) Help(*argc, *argv);

  if (TesselCmdOptionExists(begin, end, "--log")) {
    TesselCmdOptionCSL(TesselCmdOptionPayload(begin, end, "--log"), logstreams);
    TesselLogConfigure(logstreams);
  }

  if (TesselCmdOptionExists(begin, end, "--debug-signals")) Tessel_debug_handler_init();

  if (!TesselCmdOptionExists(begin, end, "--debug-stdout")) Tessel_quiesce_nodes();

  if (TesselCmdOptionExists(begin, end, "--dslash-opt")) QCD::WilsonKernelsStatic::HandOpt = 1;

  if (TesselCmdOptionExists(begin, end, "--lebesgue")) LebesgueOrder::UseLebesgueOrder = 1;

  if (TesselCmdOptionExists(begin, end, "--cacheblocking"))
    ReadCheckedList(begin, end, "--cacheblocking", ValidBlocking,
                    "four block sizes, all at least 1 (e.g. 2.2.2.2), or a first 0",
                    LebesgueOrder::Block);

  TesselParseLayout(*argv, *argc, Tessel_default_latt, Tessel_default_mpi);

  if (TesselCmdOptionExists(begin, end, "--decomposition")) PrintDecomposition();

  std::cout << std::endl;
  PrintBanner();
}

void Tessel_finalize() {}

const std::vector<int> &TesselDefaultLatt() { return Tessel_default_latt; }
const std::vector<int> &TesselDefaultMpi() { return Tessel_default_mpi; }

std::vector<int> TesselDefaultSimd(int dimensions, int nn) {
  // Halving a count that is not a power of two would round it down.
  if (!(nn >= 1 && (nn & (nn - 1)) == 0)) {
    RefuseLaneCount(std::to_string(nn) +
                    " lanes: a lane count is a power of two (1, 2, 4, 8, ...)");
    tessel_assert(nn >= 1 && (nn & (nn - 1)) == 0);
  }
  if (dimensions < 31 && nn > (1 << std::max(dimensions, 0)))
    RefuseLaneCount(std::to_string(nn) + " lanes in " + std::to_string(dimensions) +
                    " dimensions: at most 2 lanes per dimension, " +
                    std::to_string(1 << std::max(dimensions, 0)) + " in all");
  std::vector<int> layout(dimensions);
  for (int d = dimensions - 1; d >= 0; d--) {
    if (nn > 1) {
      layout[d] = 2;
      nn /= 2;
    } else {
      layout[d] = 1;
    }
  }
  tessel_assert_text_at(nn == 1, "nn==1", "Init", 75);
  return layout;
}

bool TesselCmdOptionExists(char **begin, char **end, const std::string &option) {
  return std::find(begin, end, option) != end;
}

std::string TesselCmdOptionPayload(char **begin, char **end, const std::string &option) {
  char **it = std::find(begin, end, option);
  if (it != end && ++it != end) return std::string(*it);
  return std::string();
}

void TesselCmdOptionCSL(std::string list, std::vector<std::string> &out) {
  out.clear();
  size_t start = 0;
  for (size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
    out.push_back(list.substr(start, comma - start));
  out.push_back(list.substr(start));
}

void TesselCmdOptionIntVector(std::string &text, std::vector<int> &out) {
  out.clear();
  std::istringstream in(text);
  int n;
  while (in >> n) {
    out.push_back(n);
    if (std::ispunct(in.peek())) in.ignore(1);
  }
}

std::string TesselCmdVectorIntToString(const std::vector<int> &v) {
  std::ostringstream out;
  for (int n : v) out << n << " ";
  return out.str();
}

void TesselParseLayout(char **argv, int argc, std::vector<int> &latt, std::vector<int> &mpi) {
  char **begin = argv;
  char **end = argv + argc;

  mpi = std::vector<int>({1, 1, 1, 1});
  latt = std::vector<int>({8, 8, 8, 8});
  TesselThread::_threads = 1;

  if (TesselCmdOptionExists(begin, end, "--mpi"))
    ReadCheckedList(begin, end, "--mpi", ValidProcesses,
                    "four process extents of 1 (1.1.1.1): only one process runs", mpi);

  if (TesselCmdOptionExists(begin, end, "--tessel"))
    ReadCheckedList(begin, end, "--tessel", ValidLattice,
                    "four positive lattice extents (e.g. 8.8.8.8)", latt);

  if (TesselCmdOptionExists(begin, end, "--threads")) {
    // Checked before the warning, so that a refusal is its one line alone.
    std::vector<int> ompthreads;
    ReadCheckedList(begin, end, "--threads", ValidThreads, "one thread count (e.g. 1)", ompthreads);
    std::cout << TesselLogWarning << "'--threads' option used but Tessel was"
              << " not compiled with thread support" << std::endl;
    TesselThread::_threads = 1;
  }

  if (TesselCmdOptionExists(begin, end, "--cores")) {
    std::vector<int> cores;
    std::string payload = TesselCmdOptionPayload(begin, end, "--cores");
    TesselCmdOptionIntVector(payload, cores);
    TesselThread::_cores = 1;
  }
}

int Tessel_debug_handler_init() {
  PrepareBacktrace();
  EnsureSignalStack();
  InstallCrashReporter(SIGSEGV);
  return InstallCrashReporter(SIGTRAP);
}

void Tessel_sa_signal_handler(int sig, siginfo_t *si, void *ptr) {
  // With SIGPIPE blocked, a write to a pipe without reader fails (EPIPE)
  // instead of ending the process under the wrong signal. The caught signals
  // are already blocked by the installation's mask; blocking them here too
  // covers a handler a program installed with a mask of its own. Signals
  // that arrive now stay pending and die with the process.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGPIPE);
  AddCaughtSignals(blocked);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);

  const ucontext_t *uc = static_cast<const ucontext_t *>(ptr);
  const int frames = backtrace(Tessel_backtrace_buffer, 256);
  // A report standard output does not take goes to standard error whole.
  if (!WriteReport(STDOUT_FILENO, si, uc->uc_mcontext.gregs, frames))
    WriteReport(STDERR_FILENO, si, uc->uc_mcontext.gregs, frames);

  // A crash is not a success: the status tells the caller which signal it was.
  _exit(128 + sig);
}

void Tessel_quiesce_nodes() {}
void Tessel_unquiesce_nodes() {}

} // namespace Tessel
