// Network connections: a bulk transfer through pending operations against
// blocking send and recv between two threads, and many connections doing
// line round trips against a plain epoll echo loop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "start_once.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "io/netconn.h"
#include "mgsource/datetime.h"
#include "mgsource/memory.h"
#include "mgsource/occur.h"
#include "mgsource/thread.h"
#include "platform/qx_defproc.h"
#include "platform/qx_display.h"
#include "platform/qx_msgqueue.h"
#include "platform/qx_socket.h"
#include "tests/loopback.h"
#include "tests/socket_frame.h"

namespace {

// Each write or read asks for at most kChunk bytes, so if every call takes a whole chunk, one 64
// MiB transfer is 1024 calls per side.
constexpr int32 kChunk = 64 * 1024;
constexpr int64_t kBulk = 64ll * 1024 * 1024;

using qxframe::FrameProc;

// Dispatches every queued platform message, then checks occurrences once; the waits below call it
// in a loop until a flag set by a completion proc changes.
void PumpOnce() {
  PlatMsg m;
  while (PlatPeekMessage(&m, 0, 0, 0, kPlatPeekRemove)) PlatDispatchMessage(&m);
  ChkOccurrences();
}

// The managers, the frame window and a listener, made on the benchmark
// thread, which then pumps.
struct Net {
  Cookie listener = 0;
  uInt16 port = 0;
  Net() {
    BenchMemInit();
    BenchThInit();
    BenchOccurInit();
    PlatRegisterClass(PlatWindowClass{"NCBenchFrame", FrameProc, 0, kPlatNoBrush});
    PlatSetFrameWindow(PlatCreateWindow("NCBenchFrame", "frame", 0, 0, PlatRect{0, 0, 10, 10}, 0));
    NCAddress any{};
    // Any error opening the listener aborts the whole process, since every NC benchmark here needs
    // it.
    if (NCOpenListener(&any, &listener)) std::abort();
    int32 s = -1;
    NCConnSocket(listener, &s);
    // The listener's port is read back from its socket; the bulk connect uses it as it stands, and
    // RunClients turns it to host order with ntohs.
    PlatSockLocalPort(s, &port);
  }
};
// Built on first use and never deleted, so the listener and frame window outlive every benchmark.
Net& N() {
  static Net* n = new Net;
  return *n;
}

Cookie gAccepted = 0;
MgErr OnAccept(NCCompletionInfo* info, Cookie) {
  gAccepted = Cookie(info->words[0]);
  return 0;
}
// gAccepted is cleared first so a cookie left from an earlier accept is not mistaken for this one;
// if the wait does not return 0, OnAccept's nonzero cookie ends the pumping.
Cookie AcceptOne() {
  Cookie c = 0;
  gAccepted = 0;
  if (NCWaitOnListener(N().listener, -1, OnAccept, 0, &c, nullptr) == 0) return c;
  while (!gAccepted) PumpOnce();
  return gAccepted;
}

// Bulk transfer: the writer's completion starts the next write, the
// reader's the next read.
struct Bulk {
  Cookie writer = 0, reader = 0;
  std::vector<char> out = std::vector<char>(kChunk, 'x');
  std::vector<char> in = std::vector<char>(kChunk);
  int64_t sent = 0, received = 0;
  bool failed = false;
  std::string why;  // the first failure: which side, its error
};
// Set only while BM_NCBulk64MiB runs; WriteNext, ReadNext, BulkProc and Fail use it without a null
// check.
Bulk* gBulk = nullptr;
// Keeps only the first failure's text, so the skip message names the side that failed first.
void Fail(const char* what, MgErr err) {
  if (!gBulk->failed) gBulk->why = std::string("transfer failed: ") + what + " error " + std::to_string(err);
  gBulk->failed = true;
}
MgErr BulkProc(NCCompletionInfo* info, Cookie);
// n goes in as the chunk size and comes back as the count taken. On 55 the loop stops, and
// BulkProc (data 1) adds the completed count and resumes the loop.
void WriteNext() {
  while (gBulk->sent < kBulk) {
    int32 n = kChunk;
    MgErr err = NCWriteConn(gBulk->writer, reinterpret_cast<UPtr>(gBulk->out.data()), &n, -1, BulkProc, 1);
    if (err == 55) return;
    if (err) return Fail("write", err);
    gBulk->sent += n;
  }
}
// Counts whatever each read returns, which may be less than a chunk.
void ReadNext() {
  while (gBulk->received < kBulk) {
    int32 n = kChunk;
    MgErr err = NCReadConn(gBulk->reader, reinterpret_cast<UPtr>(gBulk->in.data()), &n, -1, BulkProc, 2, 0);
    if (err == 55) return;
    if (err) return Fail("read", err);
    gBulk->received += n;
  }
}
// words[1] is taken as the completed byte count. A failed completion starts no next operation, so
// the wait loop ends on the failed flag.
MgErr BulkProc(NCCompletionInfo* info, Cookie) {
  if (info->result) {
    Fail(info->kind == kNCKindWrite ? "write completion" : "read completion", info->result);
    return 0;
  }
  if (info->kind == kNCKindWrite) {
    gBulk->sent += info->words[1];
    WriteNext();
  } else {
    gBulk->received += info->words[1];
    ReadNext();
  }
  return 0;
}

int gConnected = 0;  // 1 connected, -1 failed
MgErr ConnectProc(NCCompletionInfo* info, Cookie) {
  gConnected = info->result ? -1 : 1;
  return 0;
}

void BM_NCBulk64MiB(benchmark::State& state) {
  Net& net = N();
  NCAddress to{0, htonl(INADDR_LOOPBACK), net.port};
  Bulk bulk;
  gBulk = &bulk;
  // The writer may write only once its connect has completed: the accept
  // alone does not say that the connection's own poll has seen it.
  gConnected = 0;
  // The connect is issued before the accept so that the listener has a connection waiting; reader
  // is the accepted end.
  MgErr err = NCConnectConn(nullptr, &to, ConnectProc, 0, -1, &bulk.writer);
  bulk.reader = AcceptOne();
  if (err == 55) {
    while (!gConnected) PumpOnce();
    err = gConnected > 0 ? 0 : 1;
  }
  if (err) {
    state.SkipWithError("connect failed");
    return;
  }
  // Both chains start from zero each iteration and then advance only from completions seen while
  // pumping; the iteration ends when every byte has arrived.
  for (auto _ : state) {
    bulk.sent = bulk.received = 0;
    WriteNext();
    ReadNext();
    while (bulk.received < kBulk && !bulk.failed) PumpOnce();
  }
  if (bulk.failed) state.SkipWithError(bulk.why.c_str());
  state.SetBytesProcessed(state.iterations() * kBulk);
  NCClose(bulk.writer);
  NCClose(bulk.reader);
  gBulk = nullptr;
}
BENCHMARK(BM_NCBulk64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A listener with backlog 1 gives exactly one connected pair and is closed once it has been
// accepted.
int LoopbackPair(int* a, int* b) {
  int port = 0;
  int l = qxloop::Listen(&port, 1);
  if (l < 0) return -1;
  *a = qxloop::Connect(port);
  *b = *a < 0 ? -1 : accept(l, nullptr, nullptr);
  close(l);
  return *b < 0 ? -1 : 0;
}

void BM_BlockingBulk64MiB(benchmark::State& state) {
  int a = -1, b = -1;
  if (LoopbackPair(&a, &b)) {
    state.SkipWithError("no loopback pair");
    return;
  }
  std::vector<char> out(kChunk, 'x'), in(kChunk);
  // The sender thread is created and joined inside the timed loop, so its start-up is part of each
  // iteration.
  for (auto _ : state) {
    std::thread sender([&] {
      for (int64_t sent = 0; sent < kBulk;) {
        ssize_t n = send(a, out.data(), out.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += n;
      }
    });
    for (int64_t got = 0; got < kBulk;) {
      ssize_t n = recv(b, in.data(), in.size(), 0);
      if (n <= 0) break;
      got += n;
    }
    sender.join();
  }
  state.SetBytesProcessed(state.iterations() * kBulk);
  close(a);
  close(b);
}
BENCHMARK(BM_BlockingBulk64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Line round trips: the peer thread keeps every connection busy with one
// line at a time; the server echoes with a line read and a write.
constexpr int kConns = 1000;
constexpr int kTrips = 20;
constexpr char kLine[] = "0123456789abcdefghijklmnopqrstuvwxyz\r\n";
// sizeof counts the terminating NUL, so the line is 36 characters plus CR LF, 38 bytes.
constexpr int kLineLen = sizeof kLine - 1;

// Runs the clients: each sends a line and waits for its echo, kTrips times,
// all connections at once through one epoll set.
bool RunClients(uInt16 port, int conns) {
  std::vector<int> fds;
  int ep = epoll_create1(0);
  for (int i = 0; i < conns; ++i) {
    int fd = qxloop::Connect(ntohs(port));
    if (fd < 0) return false;
    fds.push_back(fd);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = uint32_t(i);
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    // Each connection's first line goes out as it connects, so all of them have a line in flight
    // before the epoll loop starts.
    send(fd, kLine, kLineLen, MSG_NOSIGNAL);
  }
  std::vector<int> trips(size_t(conns), 0), got(size_t(conns), 0);
  int finished = 0;
  epoll_event evs[256];
  char buf[256];
  while (finished < conns) {
    // Five seconds with no echo on any connection, or an epoll error, fails the whole run.
    int n = epoll_wait(ep, evs, 256, 5000);
    if (n <= 0) return false;
    for (int k = 0; k < n; ++k) {
      int i = int(evs[k].data.u32);
      ssize_t r = recv(fds[size_t(i)], buf, sizeof buf, 0);
      if (r <= 0) return false;
      got[size_t(i)] += int(r);
      // An echo may arrive in pieces: bytes add up until 38 have come, then the count restarts for
      // the next trip.
      if (got[size_t(i)] < kLineLen) continue;
      got[size_t(i)] = 0;
      if (++trips[size_t(i)] == kTrips) {
        ++finished;
      } else {
        send(fds[size_t(i)], kLine, kLineLen, MSG_NOSIGNAL);
      }
    }
  }
  for (int fd : fds) close(fd);
  close(ep);
  return true;
}

// The soft descriptor limit is raised to the hard one. Both ends of every connection live in this
// process, two descriptors each, plus a margin: a limit of 1024 gives 1024/2-50 = 462 connections,
// and 2100 or more gives 1000.
int Conns() {
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  rl.rlim_cur = rl.rlim_max;
  setrlimit(RLIMIT_NOFILE, &rl);
  getrlimit(RLIMIT_NOFILE, &rl);
  return rl.rlim_cur >= 2100 ? kConns : int(rl.rlim_cur / 2 - 50);
}

struct Echo {
  std::vector<std::vector<char>> bufs;
  std::vector<Cookie> conns;
};
Echo* gEcho = nullptr;
MgErr EchoProc(NCCompletionInfo* info, Cookie conn);
// Reads that finish at once are echoed from the same buffer with no completion proc. Any nonzero
// return, 55 included, leaves the loop, and EchoProc then echoes that read and restarts the loop.
void EchoRead(int32 slot) {
  for (;;) {
    int32 n = 64;
    MgErr err = NCReadConn(gEcho->conns[size_t(slot)], reinterpret_cast<UPtr>(gEcho->bufs[size_t(slot)].data()), &n,
                           -1, EchoProc, slot, 2);
    if (err) return;
    NCWriteConn(gEcho->conns[size_t(slot)], reinterpret_cast<UPtr>(gEcho->bufs[size_t(slot)].data()), &n, -1,
                nullptr, slot);
  }
}
// The read completion's slot is its data value. An accept that completes later is appended here,
// so a slot is always a connection's index in conns.
MgErr EchoProc(NCCompletionInfo* info, Cookie conn) {
  if (info->kind == kNCKindRead && info->result == 0) {
    int32 n = info->words[1];
    NCWriteConn(conn, reinterpret_cast<UPtr>(gEcho->bufs[size_t(info->data)].data()), &n, -1, nullptr, info->data);
    EchoRead(info->data);
  } else if (info->kind == kNCKindAccept && info->result == 0) {
    gEcho->conns.push_back(Cookie(info->words[0]));
  }
  return 0;
}

void BM_NCLineRoundTrips(benchmark::State& state) {
  Net& net = N();
  int conns = Conns();
  for (auto _ : state) {
    Echo echo;
    gEcho = &echo;
    echo.bufs.assign(size_t(conns), std::vector<char>(64));
    std::atomic<int> ok{-1};
    std::thread peer([&] { ok = RunClients(net.port, conns) ? 1 : 0; });
    // Accept every connection, then start its line read.
    while (int(echo.conns.size()) < conns) {
      Cookie c = 0;
      MgErr err = NCWaitOnListener(net.listener, -1, EchoProc, 0, &c, nullptr);
      if (err == 0) echo.conns.push_back(c);
      // Pumps until an accept lands through EchoProc or the peer thread has finished, which also
      // ends the accepting when clients fail early.
      while (err == 55 && echo.conns.size() < size_t(conns) && ok < 0) {
        size_t before = echo.conns.size();
        PumpOnce();
        if (echo.conns.size() > before) break;
      }
      if (ok >= 0) break;
    }
    // Reads start only after all accepts, and each slot number is that connection's index in conns
    // and bufs.
    for (int i = 0; i < int(echo.conns.size()); ++i) EchoRead(i);
    while (ok < 0) PumpOnce();
    peer.join();
    if (ok != 1) state.SkipWithError("clients failed");
    for (Cookie c : echo.conns) NCClose(c);
    gEcho = nullptr;
  }
  state.counters["conns"] = conns;
}
BENCHMARK(BM_NCLineRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_EpollLineRoundTrips(benchmark::State& state) {
  int conns = Conns();
  for (auto _ : state) {
    int port = 0;
    int l = qxloop::Listen(&port, SOMAXCONN, SOCK_STREAM | SOCK_NONBLOCK);
    int ep = epoll_create1(0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = l;
    epoll_ctl(ep, EPOLL_CTL_ADD, l, &ev);
    std::atomic<int> ok{-1};
    std::thread peer([&] { ok = RunClients(htons(uint16_t(port)), conns) ? 1 : 0; });
    std::vector<int> fds;
    epoll_event evs[256];
    char buf[256];
    while (ok < 0) {
      // The 10 ms timeout lets the loop see the peer thread's result even when no event arrives.
      int n = epoll_wait(ep, evs, 256, 10);
      for (int k = 0; k < n; ++k) {
        int fd = evs[k].data.fd;
        if (fd == l) {
          int c = accept4(l, nullptr, nullptr, SOCK_NONBLOCK);
          if (c < 0) continue;
          fds.push_back(c);
          epoll_event cev{};
          cev.events = EPOLLIN;
          cev.data.fd = c;
          epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
        } else {
          // Each recv's bytes go back with a single send.
          ssize_t r = recv(fd, buf, sizeof buf, 0);
          if (r > 0) send(fd, buf, size_t(r), MSG_NOSIGNAL);
        }
      }
    }
    peer.join();
    if (ok != 1) state.SkipWithError("clients failed");
    for (int fd : fds) close(fd);
    close(l);
    close(ep);
  }
  state.counters["conns"] = conns;
}
BENCHMARK(BM_EpollLineRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
