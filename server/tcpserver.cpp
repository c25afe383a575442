// The VI server over TCP: the listener, the connection records, the read and
// send cycle shared with the client side, the server's requests and the
// close.
#include "server/tcpserver.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/vi/rtrsrc.h"
#include "engine/vi/vihooks.h"
#include "engine/vi/virecord.h"
#include "mgsource/appdirs.h"
#include "mgsource/byteorder.h"
#include "mgsource/config.h"
#include "mgsource/counted_strings.h"
#include "mgsource/debug.h"
#include "mgsource/gnrclist.h"
#include "mgsource/memory.h"
#include "mgsource/prefs.h"
#include "mgsource/printf.h"
#include "mgsource/rsrc.h"
#include "mgsource/thread.h"
#include "server/access.h"
#include "server/srvstart.h"
#include "server/viref.h"
#include "platform/qx_socket.h"

// The engine's poster of user events (its compiled-code header cannot share
// a unit with the VI hooks' header).
MgErr ExecPostUserEvent(int32 code, int32 a1, int32 a2, int32 a3, int32 a4, int32 a5);

namespace {

// ---- State ---------------------------------------------------------------------------------
ThMutex gConnMutex = nullptr;
// Maps each connection id to its ConnInfo record. Completions and posted events carry only the id,
// and ResolveConnID looks it up here, so an id whose record has been deleted resolves to null
// instead of to freed memory.
CookieJar gConnJar = nullptr;
// The listener, and whether its close is ours (then its wait's end is not
// reported); the last listen's error; the port it uses.
Cookie gListener = 0;
// Set by DropListener and cleared only when the queued close of that listener has run in the
// lock's destructor. While it is set, TSListenCallback neither records the failed wait's error nor
// drops the listener a second time.
bool gClosingListener = false;
// Reported as item 2 by SrvStatusText and returned by TSLastListenError. Each
// SetServerListening(1) sets it, and so does a listener that ends while not being closed by us.
MgErr gLastListenErr = kNoErr;
// The port the listener uses: the preference's port, or the one the system chose when the
// preference is 0. It is zeroed when the listener is dropped.
uInt16 gPort = 0;
// Where skipped data goes.  Reads into it run under the connection
// manager's table mutex, one at a time.
uChar gScratch[kTSSkipChunk];
// The bytes the server's connections hold for messages still being read
// (at most kTSReadHeldBound; the connection mutex guards it).
int32 gReadHeld = 0;

// How many TSConnLocks this thread holds. Locks nest on one thread: for example, SendThrough locks
// again while ServeProperties already runs under a read callback's lock. Only the destructor at
// depth 1 runs the pending closes and the deferred procedures.
thread_local int32 tLockDepth = 0;
// Network connections whose close was asked for inside the connection
// mutex, with the records to delete once they are closed, and procedures to
// run outside it: each thread does its own (another thread may hold locks
// of its caller's while it leaves the mutex).
struct PendingClose {
  // The network connection to close outside the mutex; zero when there is nothing to close.
  Cookie nc;
  // Null when only a network connection is closed, as for a refused incoming connection or the
  // listener.
  ConnInfo* conn;     // deleted once nc is closed
  // When true, gClosingListener is cleared once the close has run.
  bool listener;      // nc is a listener we dropped
};
// Kept per thread, so each thread runs only the closes it queued itself, when it leaves its own
// outermost lock.
thread_local std::vector<PendingClose> tPendingCloses;
// Reached only through this accessor, so every use refers to the calling thread's list.
std::vector<PendingClose>& PendingCloses() { return tPendingCloses; }
// A procedure with its argument, run by TSConnLock's outermost destructor after the mutex has been
// let go.
struct Deferred {
  void (*proc)(void*);
  void* arg;
};
// Per thread, like the pending closes; filled by TSDefer.
thread_local std::vector<Deferred> tDeferred;
std::vector<Deferred>& DeferredProcs() { return tDeferred; }

// The default network layer: the NC procedures in the order of TSNetLayer's members. TSSetNetLayer
// can put another layer in its place, and passing null brings this one back.
const TSNetLayer kRealNet{&NCOpenListener, &NCWaitOnListener, &NCConnectConn, &NCReadConn,
                          &NCWriteConn,    &NCClose,          &NCStrToIP2,    &NCIPToStr2};
// Read through TSNet by every network call in this file.
const TSNetLayer* gNet = &kRealNet;

// What a network call returns when the operation finishes later through its callback. Callers
// treat it as "started", not as a failure.
constexpr MgErr kPending = kVIRefPendingErr;
// Used when a read or write moves fewer bytes than asked, or when a connection can no longer queue
// a message.
constexpr MgErr kPeerClosed = kVIRefPeerClosedErr;

// Cuts a pointer to its low 32 bits. Used for log lines and for the words of posted events and of
// AsyncRef parameters.
int32 Word(const void* p) { return int32(uintptr_t(p)); }
bool IsServer(const ConnInfo* c) { return (c->flags & kTSConnServer) != 0; }
int32 RecvSide(const ConnInfo* c) { return IsServer(c) ? kTSSideServer : kTSSideClient; }
int32 SendSide(const ConnInfo* c) { return IsServer(c) ? kTSSideServerSend : kTSSideClientSend; }

// Writes the four header words in the same order TSQueueMessage fills them: error, type, uniqueId,
// dataLength.
void PutHeader(const int32 words[4], uChar out[kSrvMsgHeaderSize]) {
  SrvMsgHeaderWrite(SrvMsgHeader{words[0], words[1], uInt32(words[2]), words[3]}, out);
}

// ---- References this client opened ---------------------------------------------------------
bool OwnsRef(const ConnInfo* c, VIRef ref) {
  // A linear search through the connection's 4-byte reference list. A ref of 0, or a connection
  // that has no list, never matches. Each request that names a reference checks it here, so a
  // client can act only on references its own connection opened.
  if (!c->serverRefs || !ref) return false;
  for (int32 i = 0, n = GLCount(c->serverRefs, 4); i < n; ++i) {
    VIRef r = 0;
    if (GLGet(c->serverRefs, &r, 4, i) && r == ref) return true;
  }
  return false;
}

// The list is created on the first reference. A nonzero result from GLInsert is reported as out of
// memory.
MgErr AddServerRef(ConnInfo* c, VIRef ref) {
  if (!c->serverRefs && !(c->serverRefs = GLNew(4, 4))) return kMemFullErr;
  return GLInsert(c->serverRefs, &ref, 4, 4, 0x7FFFFFFF) ? kMemFullErr : kNoErr;
}

// ---- Reading ---------------------------------------------------------------------------------
void RunReadCycle(ConnInfo* c);

// Records the outcome and marks it ready. When a read cycle already runs on this connection (the
// read finished at once, inside a continuation), its loop picks up readReady. Otherwise a new
// cycle starts here.
void ReadFinished(ConnInfo* c, MgErr err, int32 done) {
  c->readErr = err;
  c->readDone = done;
  c->readReady = 1;
  if (!c->inReadCycle) RunReadCycle(c);
}

// Starts a read of count bytes with no time limit; the continuation runs
// when they have come.  A read that finishes at once is taken up by the
// cycle that runs, so that a stream of buffered messages does not recurse.
void StartRead(ConnInfo* c, UPtr at, int32 count, TSContinuation next) {
  // A read may start only when none is pending: idle becomes read-pending, and write-pending
  // becomes read-and-write-pending. A second read is refused, and it is logged unless the
  // connection is closing.
  if (c->state != kTSIdle && c->state != kTSWritePending) {
    if (c->state != kTSClosing) DBPrintf("TSStartRead: connection 0x%08lx in state %ld", static_cast<unsigned long>(c->id), long(c->state));
    return;
  }
  c->next = next;
  c->readAt = at;
  c->readCount = count;
  c->state = c->state == kTSIdle ? kTSReadPending : kTSReadWritePending;
  int32 n = count;
  // Timeout -1 means no time limit. The callback gets the connection's id, not its pointer, so
  // that a completion arriving after deletion resolves to nothing.
  const MgErr err = TSNet().read(c->nc, at, &n, -1, &TSReadCallback, int32(c->id), 0);
  // The callback calls ReadFinished later. Any other result, success included, is handled now.
  if (err == kPending) return;
  ReadFinished(c, err, n);
}

// Runs continuations one after another while reads finish at once. A stream of buffered messages
// therefore loops here instead of nesting StartRead → ReadFinished → continuation calls.
void RunReadCycle(ConnInfo* c) {
  c->inReadCycle = 1;
  while (c->readReady && c->state != kTSClosing) {
    c->readReady = 0;
    // The read part of the state is cleared before the continuation runs, so that the continuation
    // can start the next read.
    c->state = c->state == kTSReadWritePending ? kTSWritePending : kTSIdle;
    // A short read counts as the peer closing. For example, 10 bytes arriving of a 16-byte request
    // closes with kPeerClosed.
    if (c->readErr || c->readDone != c->readCount) {
      TSCloseConnection(c, c->readErr ? c->readErr : kPeerClosed);
      break;
    }
    // next is cleared before it is called, because the continuation usually sets a new one through
    // StartRead.
    TSContinuation next = c->next;
    c->next = nullptr;
    if (next) next(c);
  }
  c->inReadCycle = 0;
}

// Reads the discarded data in pieces of at most kTSSkipChunk bytes into the shared scratch buffer.
// A length of 2·kTSSkipChunk+1 takes three reads, the last of one byte, and then the next header
// is read.
void SkipMore(ConnInfo* c) {
  if (c->skipLeft <= 0) {
    TSStartHeaderRead(c);
    return;
  }
  const int32 n = std::min(c->skipLeft, kTSSkipChunk);
  c->skipLeft -= n;
  StartRead(c, gScratch, n, &SkipMore);
}

// Discards the message's data, then reads the next header.
void Skip(ConnInfo* c, int32 length) {
  // Any data handle still held for this message is freed. Then a negative length is treated as 0,
  // which goes straight to the header read.
  if (c->data) AZDisposeHandle(c->data);
  c->data = nullptr;
  c->skipLeft = length > 0 ? length : 0;
  SkipMore(c);
}

// The connection's message data no longer counts as being read.
void ReleaseHeld(ConnInfo* c) {
  // Only server connections set held, so a client connection never changes gReadHeld. Zeroing held
  // makes a second call do nothing.
  if (!c->held) return;
  gReadHeld -= c->held;
  c->held = 0;
}

// Ends a message: frees its data and reads the next header, unless a handler closed the connection
// meanwhile.
void ReadOn(ConnInfo* c) {
  if (c->data) AZDisposeHandle(c->data);
  c->data = nullptr;
  if (c->state != kTSClosing) TSStartHeaderRead(c);
}

// ---- Sending ---------------------------------------------------------------------------------
void RunWriteCycle(ConnInfo* c);

// The write counterpart of ReadFinished: a cycle already running picks up writeReady, otherwise
// one starts here.
void WriteFinished(ConnInfo* c, MgErr err) {
  c->writeErr = err;
  c->writeReady = 1;
  if (!c->inWriteCycle) RunWriteCycle(c);
}

// The data is freed only when the element owns it, and according to its kind (handle or pointer).
// The element itself is always freed.
void FreeElem(SendQueueElem* e) {
  if ((e->parts & kTSSendOwnsData) && e->data) {
    if (e->dataKind == kTSDataHandle) AZDisposeHandle(static_cast<UHandle>(e->data));
    else AZDisposePtr(static_cast<UPtr>(e->data));
  }
  AZDisposePtr(reinterpret_cast<UPtr>(e));
}

// Sends the first element: its header and its data in one write (two writes
// of one message would wait on each other's acknowledgement).
void StartNextWrite(ConnInfo* c) {
  // Only one write is in flight per connection. While one is pending this does nothing, and
  // RunWriteCycle starts the next element when it completes.
  if (c->state != kTSIdle && c->state != kTSReadPending) return;
  SendQueueElem* e = c->sendQueue;
  if (!e) return;
  const bool header = e->parts & kTSSendHeader;
  const bool data = (e->parts & kTSSendData) && e->dataLength > 0 && e->data;
  const int32 total = (header ? kSrvMsgHeaderSize : 0) + (data ? e->dataLength : 0);
  // The write buffer grows to the largest message so far and never shrinks. A header with 100
  // bytes of data needs kSrvMsgHeaderSize+100 bytes.
  if (total > c->writeBufSize) {
    if (c->writeBuf) AZDisposePtr(c->writeBuf);
    c->writeBufSize = 0;
    // When allocation fails the size stays 0, so a later message retries the allocation. This
    // connection is closed.
    if (!(c->writeBuf = AZNewPtr(total))) {
      TSCloseConnection(c, kMemFullErr);
      return;
    }
    c->writeBufSize = total;
  }
  int32 at = 0;
  if (header) {
    PutHeader(e->header, c->writeBuf);
    at = kSrvMsgHeaderSize;
    TSLogMessage(SendSide(c), "Sending message",
                 SrvMsgHeader{e->header[0], e->header[1], uInt32(e->header[2]), e->header[3]}, c);
  }
  if (data) {
    const void* from = e->dataKind == kTSDataHandle ? *static_cast<UHandle>(e->data) : e->data;
    std::memcpy(c->writeBuf + at, from, size_t(e->dataLength));
  }
  // The element stays at the head of the queue until its write completes. RunWriteCycle then
  // unlinks and frees it.
  c->state = c->state == kTSIdle ? kTSWritePending : kTSReadWritePending;
  int32 n = total;
  const MgErr err = TSNet().write(c->nc, c->writeBuf, &n, -1, &TSWriteCallback, int32(c->id));
  if (err == kPending) return;
  // A write that completes at once but moves fewer bytes than total is treated as the peer
  // closing.
  WriteFinished(c, err ? err : n == total ? kNoErr : kPeerClosed);
}

// Pops finished elements and starts the next write. Writes that finish at once loop here instead
// of recursing.
void RunWriteCycle(ConnInfo* c) {
  c->inWriteCycle = 1;
  while (c->writeReady && c->state != kTSClosing) {
    c->writeReady = 0;
    // The write part of the state is cleared first, so that StartNextWrite at the end of the loop
    // is allowed to start.
    c->state = c->state == kTSReadWritePending ? kTSReadPending : kTSIdle;
    if (c->writeErr) {
      TSCloseConnection(c, c->writeErr);
      break;
    }
    SendQueueElem* e = c->sendQueue;
    if (!e) break;
    c->sendQueue = e->next;
    e->parts &= ~uInt32(kTSSendHeader | kTSSendData);
    // Only elements marked last have their done procedure run. It is taken before the element is
    // freed.
    TSSendDone done = (e->parts & kTSSendLast) ? e->done : nullptr;
    FreeElem(e);
    // A done procedure such as CloseWithOne may close the connection. Its state is then closing,
    // so StartNextWrite does nothing and the loop ends.
    if (done) done(c);
    StartNextWrite(c);
  }
  c->inWriteCycle = 0;
}

// The send procedure TSSender hands out. It takes the lock itself and resolves the id, so a
// message for a connection that is gone meets kPeerClosed.
MgErr SendThrough(void* connection, SrvMessage* message) {
  TSConnLock lock;
  ConnInfo* c = ResolveConnID(Cookie(uintptr_t(connection)));
  return c ? TSQueueMessage(c, message, nullptr) : kPeerClosed;
}

// ---- The listener --------------------------------------------------------------------------
// Waits again: every connection already there is taken, until the wait is
// left pending.
MgErr WaitForConnections() {
  // Each wait that completes at once hands over an accepted connection. The loop ends at the first
  // wait left pending (kPending, which callers take as success) or at a failure. A pending wait
  // finishes in TSListenCallback.
  for (;;) {
    Cookie conn = 0;
    NCAddress peer{};
    const MgErr err = TSNet().waitOnListener(gListener, -1, &TSListenCallback, 0, &conn, &peer);
    if (err) return err;
    TSNewServerConn(&peer, conn);
  }
}

// Closes the listener (at the outermost release of the connection mutex).
void DropListener() {
  // The listener's close is only queued; it runs at the outermost lock release. gListener is
  // zeroed at once, so TSListenCallback ignores completions of the dropped listener.
  if (!gListener) return;
  gClosingListener = true;
  PendingCloses().push_back(PendingClose{gListener, nullptr, true});
  gListener = 0;
  gPort = 0;
  SrvTestSetListening(0);
}

// The host access list the listener checks: the current one, else the
// preference's own.
CPStrHandle TcpListNow() {
  // Returns a handle the caller disposes. It is a copy of the current access list when there is
  // one, else a new empty list filled from the configuration default.
  UHandle list = reinterpret_cast<UHandle>(QXSTcpAccessList());
  if (list) return AZHandToHand(&list) == kNoErr ? reinterpret_cast<CPStrHandle>(list) : nullptr;
  CPStrHandle fresh = reinterpret_cast<CPStrHandle>(AZNewHClr(sizeof(int32)));
  if (fresh) CfgGetDefault(kCfgStringList, reinterpret_cast<ConstPStr>("\021server.tcp.access"), &fresh);
  return fresh;
}

// ---- Server requests -------------------------------------------------------------------------
void LogVector(const ConnInfo* c, int32 type, const ParamVectorMsg& m) {
  // Logs the request line, then one line per entry, numbered from 1.
  if (!TSLogWanted(RecvSide(c))) return;
  TSLog(RecvSide(c), SrvMsgName(type), "ref=0x%08lx; method=%ld; count=%ld", static_cast<unsigned long>(m.ref),
        long(m.method), long(m.count));
  for (int32 i = 0; i < m.count && m.vector; ++i)
    TSLog(RecvSide(c), SrvMsgName(type), "  %2ld: get=%ld; sel=%ld", long(i + 1), long(m.vector[i].get),
          long(m.vector[i].selector));
}

// Property requests (1, 2), answered at once.
void ServeProperties(ConnInfo* c) {
  // The reply type is the request type plus 10. The vector is parsed from the message data, which
  // ReadOn frees after this returns.
  const SrvMsgHeader h = c->header;
  const int32 reply = h.type + 10;
  ParamVectorMsg m{};
  m.uniqueId = h.uniqueId;
  MgErr err = RcvParamVector(c->data, h.dataLength, h.type, nullptr, &m);
  if (err) {
    TSSendErrorReply(c, reply, h.uniqueId, err, kSrvErrorText);
    return;
  }
  LogVector(c, h.type, m);
  MgErr error = kNoErr;
  int32 index = 0;
  // VI property requests must name a reference this connection owns. App property requests always
  // go to the local application.
  if (h.type == kTSVIPropRequest && !OwnsRef(c, m.ref)) {
    DBPrintf("TSHandleDataRead: viRef 0x%08lx is not this connection's", static_cast<unsigned long>(m.ref));
    err = kVIRefInvalidErr;
  } else if (h.type == kTSVIPropRequest) {
    err = VIRefAttrVector(m.ref, m.count, m.vector, 0, &error, &index, nullptr, nullptr, nullptr);
  } else {
    err = AppAttrVector(kLocalAppRef, m.count, m.vector, 0, &error, &index, nullptr, nullptr, nullptr);
  }
  if (!err) {
    // The reply carries the vector, the index of the entry that failed and that entry's error, as
    // the attribute call filled them.
    ParamVectorMsg r{reply, h.uniqueId, 0, 0, m.count, m.vector, index, error};
    err = SendParamVector(TSSender(c), nullptr, &r, 0, nullptr, nullptr);
  }
  if (err) TSSendErrorReply(c, reply, h.uniqueId, err, kSrvErrorText);
  // Reached on every path after a successful parse, so the vector is disposed exactly once.
  DisposeParamVector(h.type, 0, m.count, m.vector);
}

// A call request (4): the inputs into the reference's call table, then the
// call; its end answers through TSCallCallback.
void ServeCall(ConnInfo* c) {
  // A call request is refused with kVIRefAccessErr when server VI calls are not allowed.
  const SrvMsgHeader h = c->header;
  if (!ServerVICallsAllowed()) {
    TSSendErrorReply(c, kTSCallVIReply, h.uniqueId, kVIRefAccessErr, kSrvErrorText);
    return;
  }
  // The first four data bytes are the reference, big-endian. Shorter data is an argument error.
  VIRef ref = h.dataLength >= 4 ? VIRef(GetBE32(*c->data)) : 0;
  MgErr err = kNoErr;
  VIRefRecord* r = nullptr;
  if (h.dataLength < 4) {
    err = kArgErr;
  } else if (!OwnsRef(c, ref)) {
    DBPrintf("TSHandleDataRead: viRef 0x%08lx is not this connection's", static_cast<unsigned long>(uInt32(ref)));
    err = kVIRefInvalidErr;
  } else if (!(r = ResolveVIRef(ref)) || !r->call || !r->vi || !*r->vi) {
    // A live record with no call reservation or no VI gives kVIRefReserveErr; an unknown reference
    // gives kVIRefInvalidErr.
    err = r ? MgErr(kVIRefReserveErr) : MgErr(kVIRefInvalidErr);
  }
  AsyncRef call = r ? r->call : nullptr;
  // The reservation keeps its terminal count in param[2] and its terminal slots in terminals.
  // RcvCallParams writes the inputs into those slots, typed by the VI's connector pane.
  const int32 terminals = call ? int32(call->param[2]) : 0;
  auto* slots = call ? reinterpret_cast<CallTermSlot*>(call->terminals) : nullptr;
  if (!err) err = VIRefGetCallInfo(ref, slots, terminals);
  if (!err) {
    UHandle pane = VIRec(r->vi)->connPane;
    err = pane && *pane ? RcvCallParams(c->data, h.dataLength, kTSCallVIRequest,
                                        reinterpret_cast<const TypeDescriptor*>(*pane), slots, terminals, nullptr)
                        : MgErr(kArgErr);
  }
  // The connection id and uniqueId stored here are what TSCallCallback uses to find where the
  // reply goes. A failure to start is answered at once below.
  if (!err) {
    // What the end of the call answers to.
    call->connection = reinterpret_cast<void*>(uintptr_t(c->id));
    call->uniqueId = int32(h.uniqueId);
    AsyncRef started = nullptr;
    err = VIRefStartCall(ref, &TSCallCallback, &started);
  }
  if (err) TSSendErrorReply(c, kTSCallVIReply, h.uniqueId, err, kSrvErrorText);
}

// The end of a VI method that completed later.
void VIMethodDone(AsyncRef a) {
  // Runs under the lock. param[2] is zeroed before anything else so that ServerClose, which
  // disposes a vector still held in param[2], cannot dispose it a second time.
  TSConnLock lock;
  const int32 method = int32(a->param[0]), count = int32(a->param[1]);
  AttrEntry* vector = reinterpret_cast<AttrEntry*>(uintptr_t(a->param[2]));
  a->param[2] = 0;
  ConnInfo* c = ResolveConnID(Cookie(uintptr_t(a->connection)));
  // A connection that is gone or closing gets no reply, but the vector is still disposed below.
  if (c && c->state != kTSClosing) {
    MgErr err = a->error;
    if (err) {
      Str255 text;
      TSPStr("", text);
      if (a->errorText) PStrCpy(text, a->errorText);
      SrvMessage m{};
      // A reply that cannot be queued is disposed here. A reply that cannot be made is simply
      // dropped.
      if (!SrvMakeErrorReply(kTSVIMethodReply, uInt32(a->uniqueId), err, text, &m) &&
          TSQueueMessage(c, &m, nullptr) != kNoErr)
        SrvDisposeMessage(&m);
    } else {
      ParamVectorMsg r{kTSVIMethodReply, uInt32(a->uniqueId), 0, method, count, vector, 0, 0};
      if ((err = SendParamVector(TSSender(c), nullptr, &r, 0, nullptr, nullptr)))
        TSSendErrorReply(c, kTSVIMethodReply, uInt32(a->uniqueId), err, kSrvErrorText);
    }
  }
  DisposeParamVector(kTSVIMethodRequest, method, count, vector);
}

// Runs on the thread that serves posted events (through TSHandlePostedEvent), not in a network
// callback.
void ServeMethod(ConnInfo* c, int32 type, UHandle data, int32 length, uInt32 uniqueId) {
  const int32 reply = type + 10;
  ParamVectorMsg m{};
  m.uniqueId = uniqueId;
  MgErr err = RcvParamVector(data, length, type, nullptr, &m);
  if (err) {
    TSSendErrorReply(c, reply, uniqueId, err, kSrvErrorText);
    return;
  }
  LogVector(c, type, m);
  Str255 text;
  text[0] = 0;
  AsyncRef a = nullptr;
  if (type == kTSVIMethodRequest && !OwnsRef(c, m.ref)) {
    DBPrintf("TSHandlePostedEvent: viRef 0x%08lx is not this connection's", static_cast<unsigned long>(m.ref));
    err = kVIRefInvalidErr;
  } else if (type == kTSVIMethodRequest) {
    // A VI method may finish later. It then returns kPending with an AsyncRef, and VIMethodDone
    // completes it.
    err = VIRefDoMethod(m.ref, m.method, m.count, m.vector, 0, text, &VIMethodDone, &a);
  } else {
    err = AppDoMethod(kLocalAppRef, m.method, m.count, m.vector, 0, text, nullptr, nullptr);
  }
  // A pending method keeps the method, count and vector in the AsyncRef's parameter words. The
  // vector is then not disposed here; VIMethodDone or ServerClose disposes it.
  if (err == kPending && a) {
    // The completion answers, and frees the vector the operation keeps.
    a->connection = reinterpret_cast<void*>(uintptr_t(c->id));
    a->uniqueId = int32(uniqueId);
    a->param[0] = uInt32(m.method);
    a->param[1] = uInt32(m.count);
    a->param[2] = uInt32(Word(m.vector));
    return;
  }
  if (!err) {
    ParamVectorMsg r{reply, uniqueId, 0, m.method, m.count, m.vector, 0, 0};
    err = SendParamVector(TSSender(c), nullptr, &r, 0, nullptr, nullptr);
  }
  if (err) TSSendErrorReply(c, reply, uniqueId, err, kSrvErrorText);
  DisposeParamVector(type, m.method, m.count, m.vector);
}

// The Hello of a client: level 5 is answered, any other refused and closed.
void CloseAfterRefusal(ConnInfo* c) { TSCloseConnection(c, kVIRefProtocolErr); }

// The client's protocol level comes in the uniqueId. Any level but kSrvProtocolLevel is refused
// with an error reply, and the done procedure of that reply closes the connection.
void ServeHello(ConnInfo* c) {
  if (c->header.uniqueId != uInt32(kSrvProtocolLevel)) {
    SrvMessage m{};
    Str255 text;
    TSPStr(kSrvBadProtocolText, text);
    // When the refusal cannot be made or queued, the connection is closed at once instead of after
    // the send.
    if (SrvMakeErrorReply(kTSServerHello, kSrvProtocolLevel, kVIRefProtocolErr, text, &m) ||
        TSQueueMessage(c, &m, &CloseAfterRefusal)) {
      SrvDisposeMessage(&m);
      TSCloseConnection(c, kVIRefProtocolErr);
    }
    return;
  }
  if (MgErr err = TSSendPlain(c, kTSServerHello, kSrvProtocolLevel, kNoErr)) {
    TSCloseConnection(c, err);
    return;
  }
  // After the hello flag is set, TSHandleHeaderRead accepts message types other than the hello.
  c->flags |= kTSConnHello;
  ReadOn(c);
}

// The reference comes in the uniqueId. It is released only if it is removed from this connection's
// list, so a client cannot release another's.
void ServeRelease(ConnInfo* c) {
  const VIRef ref = VIRef(c->header.uniqueId);
  if (!c->serverRefs || !GLRemoveMatch(c->serverRefs, &ref, 4)) {
    // Only this connection's references are released.
    DBPrintf("TSHandleHeaderRead: kTSReleaseRef: couldn't find viRef 0x%08lx in serverRefList",
             static_cast<unsigned long>(uInt32(ref)));
  } else {
    VIRefRelease(ref);
  }
  ReadOn(c);
}

// Errors of the server's side: only on a Hello or a Bye do they close.
void ServeErrorMessage(ConnInfo* c) {
  // An error message from the client closes the connection only when it answers a Hello or a Bye.
  // Any other is ignored and reading goes on.
  const int32 type = c->header.type;
  if (type == kTSClientHello || type == kTSClientBye) {
    TSCloseConnection(c, c->header.error);
    return;
  }
  ReadOn(c);
}

// The server's own work on a closing connection: its operations killed,
// the references it left released.
void ServerClose(ConnInfo* c) {
  // Runs once per server connection, from TSCloseConnection after the state has become closing.
  TSLog(kTSSideServer, "Closing connection", "SERVER closing ref=0x%08lx; \"%p\"", static_cast<unsigned long>(c->id),
        c->name);
  // The matching operations are collected first, because killing one can change the application's
  // async list while it is being walked.
  std::vector<AsyncRef> mine;
  void* const id = reinterpret_cast<void*>(uintptr_t(c->id));
  for (AsyncRef a = ThisAppRecord()->asyncList; a; a = a->next)
    if (a->connection == id) mine.push_back(a);
  for (AsyncRef a : mine) {
    // A kill waits in a loop that serves events: an operation listed here
    // may have ended meanwhile, and its record be another's now.
    if (!IsLiveAsyncRef(a) || a->connection != id) continue;
    // A VI method still pending holds its parameter vector. It is disposed here and param[2] is
    // zeroed, so VIMethodDone will not touch it.
    if (a->op == kAsyncVIDoMethodOp && a->param[2]) {
      DisposeParamVector(kTSVIMethodRequest, int32(a->param[0]), int32(a->param[1]),
                         reinterpret_cast<AttrEntry*>(uintptr_t(a->param[2])));
      a->param[2] = 0;
    }
    // The connection is cleared before the kill, so a completion that runs during it resolves no
    // connection and sends no reply.
    a->connection = nullptr;
    KillQXObjAsyncRef(a);
  }
  if (c->serverRefs) {
    // Removes index 0 until the list is empty, releasing each reference the client never released.
    // TSDeleteConnection then finds an empty list.
    for (VIRef ref = 0; GLCount(c->serverRefs, 4) > 0;) {
      GLRemove(c->serverRefs, &ref, 4, 0);
      if (GetServerLogDetails())
        TSLog(kTSSideServer, "Closing connection", "TSCloseConnection: releasing leftover server ref 0x%08lx",
              static_cast<unsigned long>(uInt32(ref)));
      VIRefRelease(ref);
    }
  }
}

// The done procedure of an orderly Bye. Its nonzero error makes TSCloseConnection close at once
// instead of queuing another Bye.
void CloseWithOne(ConnInfo* c) { TSCloseConnection(c, kArgErr); }

// The ids of every connection (the jar's cookies); false when the jar cannot
// be listed.
bool ConnIds(std::vector<Cookie>* ids) {
  // The cookie list is a count word followed by 4-byte ids. The count is clamped to what the
  // handle holds: a 12-byte handle claiming 5 ids yields min(5, (12−4)/4) = 2.
  ids->clear();
  UHandle list = nullptr;
  if (!gConnJar || MCGetCookieList(gConnJar, &list) != kNoErr || !list) return false;
  const int32 size = AZGetHandleSize(list);
  int32 n = 0;
  if (size >= 4) std::memcpy(&n, *list, 4);
  n = std::max<int32>(0, std::min<int32>(n, (size - 4) / 4));
  ids->resize(static_cast<size_t>(n));
  if (n) std::memcpy(ids->data(), *list + 4, static_cast<size_t>(n) * 4);
  AZDisposeHandle(list);
  return true;
}

}  // namespace

// ---- The lock --------------------------------------------------------------------------------

TSConnLock::TSConnLock() {
  // The mutex is entered again by a thread that already holds it, and the depth counts those
  // nestings.
  ThMutexLock(gConnMutex);
  ++tLockDepth;
}

TSConnLock::~TSConnLock() {
  // The outermost release closes what was asked for, without the mutex: a
  // close waits for the connection's completions on other threads, which
  // take the mutex.
  while (tLockDepth == 1 && (!PendingCloses().empty() || !DeferredProcs().empty())) {
    // Queued closes run before deferred procedures. The loop ends when both lists are empty,
    // including entries added by the work done inside the loop.
    if (PendingCloses().empty()) {
      const Deferred d = DeferredProcs().front();
      DeferredProcs().erase(DeferredProcs().begin());
      // The depth drops to 0 before unlocking. A TSConnLock taken by the procedure is then
      // outermost and runs whatever that procedure itself queues.
      --tLockDepth;
      ThMutexUnlock(gConnMutex);
      d.proc(d.arg);
      ThMutexLock(gConnMutex);
      ++tLockDepth;
      continue;
    }
    const PendingClose p = PendingCloses().front();
    PendingCloses().erase(PendingCloses().begin());
    --tLockDepth;
    ThMutexUnlock(gConnMutex);
    // The network close runs without the mutex, because it waits for this connection's completions
    // on other threads, and those take the mutex.
    if (p.nc) TSNet().close(p.nc);
    ThMutexLock(gConnMutex);
    ++tLockDepth;
    // The record is deleted only after its network connection is closed, and under the mutex
    // again, so no completion can resolve it while it is being freed.
    if (p.conn) TSDeleteConnection(p.conn);
    if (p.listener) gClosingListener = false;
  }
  // Leaving through here, with both lists empty or from an inner level, only drops one nesting.
  --tLockDepth;
  ThMutexUnlock(gConnMutex);
}

// The procedure runs when this thread releases its outermost lock. With no lock held, that is the
// release of the lock taken here.
void TSDefer(void (*proc)(void* arg), void* arg) {
  TSConnLock lock;
  DeferredProcs().push_back(Deferred{proc, arg});
}

// The mutex is created before locking and outside the lock. The jar is made under the lock;
// repeated calls keep both.
MgErr TSMakeConnTable() {
  if (!gConnMutex && ThMutexCreate(&gConnMutex, nullptr) != kNoErr) return kMemFullErr;
  TSConnLock lock;
  if (!gConnJar && !(gConnJar = MCNewBigJar(4))) return kMemFullErr;
  return kNoErr;
}

// Passing null restores the real network layer.
void TSSetNetLayer(const TSNetLayer* layer) { gNet = layer ? layer : &kRealNet; }
const TSNetLayer& TSNet() { return *gNet; }

// Makes a Pascal string from C text, cut to 255 characters. Null gives an empty string.
void TSPStr(const char* text, Str255 out) {
  const size_t n = std::min<size_t>(text ? std::strlen(text) : 0, 255);
  out[0] = uChar(n);
  if (n) std::memcpy(out + 1, text, n);
}

// Posts the work as a user event of kind kUEServerWork. TSHandlePostedEvent runs it later and
// frees data then.
MgErr TSPostEvent(int32 kind, Cookie connId, UHandle data, int32 length, uInt32 uniqueId) {
  return ExecPostUserEvent(kUEServerWork, kind, int32(connId), Word(data), length, int32(uniqueId));
}

// ---- Start, listening, status ---------------------------------------------------------------

MgErr TCPServerInit() {
  // Reads the logging switches. When no log path is configured, the default directory with
  // "servrlog.txt" is used.
  int32 details = 0, log = 0;
  CfgGetDefault(kCfgBool, reinterpret_cast<ConstPStr>("\024tcpServer.logDetails"), &details);
  CfgGetDefault(kCfgBool, reinterpret_cast<ConstPStr>("\015tcpServer.log"), &log);
  Path path = FEmptyPath(nullptr);
  if (path && CfgGetDefault(kCfgPath, reinterpret_cast<ConstPStr>("\021tcpServer.logPath"), &path) != kNoErr) {
    if (GetDefaultDirPath(path) != kNoErr || FAppendName(path, reinterpret_cast<ConstPStr>("\014servrlog.txt")))
      FNotAPath(path);
  }
  Str255 kTitle;
  TSPStr("Initializing TCP Server", kTitle);
  if (path) SetServerLogPath(path, kTitle);
  if (path) FDisposePath(path);
  SetServerLogDetails(details);
  // Logging is turned on when either switch is set.
  if (log || details) SetServerLogging(1, kTitle);
  if (MgErr err = TSMakeConnTable()) return err;
  int32 enabled = 0;
  CfgGetDefault(kCfgBool, reinterpret_cast<ConstPStr>("\022server.tcp.enabled"), &enabled);
  // With the server disabled in the configuration, only the connection table is made, and the call
  // still succeeds.
  if (!enabled) return kNoErr;
  const MgErr err = SetServerListening(1);
  if (err) DBPrintf("TCP VI Server: can't start listener; err=%ld", long(err));
  return err;
}

// Turning listening off drops the listener and closes every server connection. Turning it on while
// a listener exists does nothing.
MgErr SetServerListening(Bool32 on) {
  if (!gConnMutex && TSMakeConnTable()) return kMemFullErr;
  TSConnLock lock;
  if (!on) {
    if (!gListener) return kNoErr;
    TSLog(kTSSideServer, "Setting server status", "Turning off server.");
    DropListener();
    TCPServerShutDown();
    return kNoErr;
  }
  if (gListener) return kNoErr;
  if (MgErr err = TSMakeConnTable()) return err;
  const uInt16 port = uInt16(PrefGet(kPrefServerTcpPort));
  // The port goes to the network layer in network byte order; a bound port read back is turned to
  // host order.
  NCAddress local{0, 0, htons(port)};
  Cookie listener = 0;
  MgErr err = TSNet().openListener(&local, &listener);
  if (!err) {
    DBPrintf("Listener Created on Port %ld", long(port));
    gListener = listener;
    gPort = port;
    int32 s = -1;
    uInt16 bound = 0;
    // A port of 0 lets the system choose: the one it chose is reported.
    if (!port && NCConnSocket(listener, &s) == kNoErr && PlatSockLocalPort(s, &bound) == 0) gPort = ntohs(bound);
    gClosingListener = false;
    SrvTestSetListening(1);
    if (CPStrHandle list = TcpListNow()) {
      QXSSpecifyTcpAccess(list);
      AZDisposeHandle(reinterpret_cast<UHandle>(list));
    }
    // Accepts connections already waiting. A pending wait is success, and any other failure drops
    // the new listener again.
    err = WaitForConnections();
    if (err == kPending) err = kNoErr;
    if (err) DropListener();
  }
  gLastListenErr = err;
  TSLog(kTSSideServer, "Setting server status", "Turning on server. err=%ld", long(err));
  return err;
}

// The state is copied under the lock, and the text is formatted after the lock is released.
Bool32 SrvStatusText(PStr text) {
  Bool32 listening = 0;
  MgErr last = kNoErr;
  uInt16 port = 0;
  {
    TSConnLock lock;
    listening = gListener ? 1 : 0;
    last = gLastListenErr;
    port = gPort;
  }
  if (!text) return listening;
  static const char* const kBuiltIn[] = {"TCP Server active on port %ld", "TCP Server inactive:  listen failed with error %ld",
                                         "TCP Server inactive"};
  // 1 is listening, 2 is not listening after a failed listen, 3 is not listening. For example, not
  // listening with a last error of 56 gives item 2 and the text "TCP Server inactive:  listen
  // failed with error 56".
  const int32 item = listening ? 1 : last ? 2 : 3;
  Str255 format;
  // Uses the run-time resource's string list 30060 at that item. When the list is missing or its
  // string is empty, the built-in text is used.
  if (!RunTimeRsrcFile() || RGetIndString(RunTimeRsrcFile(), format, 30060, item) != kNoErr || !format[0])
    TSPStr(kBuiltIn[item - 1], format);
  PPrintfp(text, format, long(item == 1 ? port : item == 2 ? last : 0));
  return listening;
}

// Closes only server connections, and with no error, so each gets a Bye before its close. Client
// connections stay open.
void TCPServerShutDown() {
  TSConnLock lock;
  if (!gConnJar) return;
  std::vector<Cookie> ids;
  if (!ConnIds(&ids)) {
    DBPrintf("TCPServerShutDown: error getting cookie list");
    return;
  }
  for (Cookie id : ids)
    if (ConnInfo* c = ResolveConnID(id); c && IsServer(c)) TSCloseConnection(c, kNoErr);
}

// Stops listening, which already closes server connections, then turns the server log off.
void TCPServerExit() {
  SetServerListening(0);
  TCPServerShutDown();
  Str255 title;
  TSPStr("Shutting down server", title);
  SetServerLogging(0, title);
}

// Id 0 and unknown ids give null, and the failure is logged.
ConnInfo* ResolveConnID(Cookie id) {
  ConnInfo* c = nullptr;
  if (!gConnJar || !id || MCGetCookieInfo(gConnJar, id, &c) != kNoErr) c = nullptr;
  if (!c) DBPrintf("ResolveConnID: could not resolve 0x%08lx", static_cast<unsigned long>(id));
  return c;
}

// Counts every connection in the jar, client and server, and gives 0 when the jar is missing or
// cannot be measured.
int32 TCPServerConnCount() {
  TSConnLock lock;
  int32 n = 0;
  if (!gConnJar || MCJarSize(gConnJar, &n) != kNoErr) return 0;
  return n;
}

uInt16 TSListenerPort() {
  TSConnLock lock;
  return gListener ? gPort : 0;
}

MgErr TSLastListenError() {
  TSConnLock lock;
  return gLastListenErr;
}

// Every connection, client connections included, is closed with kArgErr, so none gets a Bye. The
// queued closes run when the first block's lock is released, before the remote applications and
// the jar are disposed.
void TCPServerDispose() {
  if (gConnMutex) {
    TSConnLock lock;
    DropListener();
    std::vector<Cookie> ids;
    ConnIds(&ids);
    for (Cookie id : ids)
      if (ConnInfo* c = ResolveConnID(id)) TSCloseConnection(c, kArgErr);
  }
  {
    TSConnLock lock;
    TSDisposeRemoteApps();
    if (gConnJar) MCDisposeJar(gConnJar);
    gConnJar = nullptr;
    gLastListenErr = kNoErr;
  }
  // The mutex is destroyed only after the last lock of this function has been released.
  if (gConnMutex) ThMutexDestroy(gConnMutex);
  gConnMutex = nullptr;
  TSLogDispose();
}

// ---- Connections -----------------------------------------------------------------------------

ConnInfo* AllocateConnection(ConstPStr name) {
  // The cookie stores the record's pointer, so ResolveConnID finds it from the id. An id of 0
  // means no cookie could be made, and the record is freed again.
  auto* c = reinterpret_cast<ConnInfo*>(AZNewPClr(int32(sizeof(ConnInfo))));
  if (c && gConnJar) c->id = MCNewCookie(gConnJar, &c);
  if (!c || !c->id) {
    DBPrintf("AllocateConnection: can't get table space");
    if (c) AZDisposePtr(reinterpret_cast<UPtr>(c));
    return nullptr;
  }
  if (name) PStrCpy(c->name, name);
  // A new record stays in the new state, in which TSQueueMessage refuses to queue, until its
  // creator sets it up.
  c->state = kTSNew;
  return c;
}

// The peer's address is checked against the access list, strictly when the paranoid preference is
// set. A refused or unallocated connection only has its network connection queued for closing.
void TSNewServerConn(const NCAddress* peer, Cookie nc) {
  const uInt32 address = peer ? peer->address : 0;
  Str255 name;
  name[0] = 0;
  if (TSNet().ipToStr(address, name, 0) != kNoErr) name[0] = 0;
  MgErr err = kNoErr;
  ConnInfo* c = nullptr;
  if (!QXSTcpAccessAllowed(address, PrefGet(kPrefServerTcpParanoid) ? 1 : 0)) {
    err = kVIRefAccessErr;
  } else if (!(c = AllocateConnection(name))) {
    DBPrintf("TSNewServerConn: Out of memory");
    err = kMemFullErr;
  }
  // Logged byte by byte in memory order, as the network layer gave the address.
  const uChar* ip = reinterpret_cast<const uChar*>(&address);
  if (err) {
    TSLog(kTSSideServer, "New incoming connection", "CONNECTION FAILED; err=%ld; client=\"%p\" (%ld.%ld.%ld.%ld)",
          long(err), name, long(ip[0]), long(ip[1]), long(ip[2]), long(ip[3]));
    PendingCloses().push_back(PendingClose{nc, nullptr, false});
    return;
  }
  c->state = kTSIdle;
  c->flags = kTSConnServer;
  c->address = address;
  c->nc = nc;
  TSLog(kTSSideServer, "New incoming connection", "CONNECTION ACCEPTED; client=\"%p\" (%ld.%ld.%ld.%ld)", name,
        long(ip[0]), long(ip[1]), long(ip[2]), long(ip[3]));
  // Every server connection starts by reading a header, and the first one must be the client's
  // hello.
  TSStartHeaderRead(c);
}

// The completion of a listener wait: an accepted connection, or the listener's end.
MgErr TSListenCallback(NCCompletionInfo* info, Cookie listener) {
  TSConnLock lock;
  // The end of a wait on a listener dropped since is not this listener's.
  if (!info || !listener || listener != gListener) return kNoErr;
  if (info->kind != kNCKindAccept) {
    DBPrintf("TSListenCallback: unexpected event %ld", long(info->kind));
    return kNoErr;
  }
  if (info->result == kNoErr) {
    // The accept completion gives the new network connection in words[0] and the peer's address in
    // words[1] to words[3].
    const NCAddress peer{uInt32(info->words[1]), uInt32(info->words[2]), uInt16(info->words[3])};
    TSNewServerConn(&peer, Cookie(info->words[0]));
    // The user-interface thread leaves the next wait.
    if (TSPostEvent(kTSEvListen, 0, nullptr, 0, 0) != kNoErr) DBPrintf("TSListenCallback: can't post the next wait");
    return kNoErr;
  }
  // A listener ending on its own records its error and is dropped; a close of our own is silent.
  if (!gClosingListener) {
    DBPrintf("TCP VI Server listener has closed with err %ld.", long(info->result));
    gLastListenErr = info->result;
    DropListener();
  }
  return kNoErr;
}

// Reads exactly one header into the connection's raw buffer, then continues in TSHandleHeaderRead.
void TSStartHeaderRead(ConnInfo* c) { StartRead(c, c->raw, kSrvMsgHeaderSize, &TSHandleHeaderRead); }

// The connection a read or write completion is for, when that operation is
// still what it waits for (state one of the two given); its debug line.
ConnInfo* Completed(const char* routine, const NCCompletionInfo* info, Cookie nc, int32 pending, int32 both) {
  // A completion is taken only when the record still has this network connection and still waits
  // for this kind of operation. Stale completions are ignored.
  if (!info) return nullptr;
  ConnInfo* c = ResolveConnID(Cookie(info->data));
  DBPrintf("%s: connID=0x%08lx, connInfo=0x%08lx, nc=0x%08lx, err=%ld", routine, static_cast<unsigned long>(info->data),
           static_cast<unsigned long>(Word(c)), static_cast<unsigned long>(nc), long(info->result));
  // The accepted states are the given pending state and the read-and-write-pending state.
  return c && c->nc == nc && (c->state == pending || c->state == both) ? c : nullptr;
}

// words[1] is the count of bytes read. RunReadCycle compares it with the count asked for.
MgErr TSReadCallback(NCCompletionInfo* info, Cookie nc) {
  TSConnLock lock;
  if (ConnInfo* c = Completed("TSReadCallback", info, nc, kTSReadPending, kTSReadWritePending))
    ReadFinished(c, info->result, info->words[1]);
  return kNoErr;
}

// The write completed in full only when words[1] equals the requested words[0]; a shorter write
// counts as the peer closing.
MgErr TSWriteCallback(NCCompletionInfo* info, Cookie nc) {
  TSConnLock lock;
  if (ConnInfo* c = Completed("TSWriteCallback", info, nc, kTSWritePending, kTSReadWritePending))
    WriteFinished(c, info->result ? info->result : info->words[1] == info->words[0] ? kNoErr : kPeerClosed);
  return kNoErr;
}

void TSHandleHeaderRead(ConnInfo* c) {
  // The header is decoded and kept for the handlers that follow.
  c->header = SrvMsgHeaderRead(c->raw);
  const SrvMsgHeader h = c->header;
  const bool server = IsServer(c);
  // Until the hello has been exchanged, the only message taken is the other side's hello. Any
  // other message closes the connection with a protocol error.
  if (!(c->flags & kTSConnHello) && h.type != (server ? kTSClientHello : kTSServerHello)) {
    TSLogMessage(RecvSide(c), "Receiving message (no data)", h, c);
    TSCloseConnection(c, kVIRefProtocolErr);
    return;
  }
  // A length above kTSMaxDataLength closes the connection before any buffer is allocated.
  if (h.dataLength < 0 || h.dataLength > kTSMaxDataLength) {
    // Nothing is allocated for a length no message of the protocol has.
    TSLog(RecvSide(c), "Receiving message", "data length %ld refused; msg=\"%s\"; uID=0x%08lx; ref=0x%08lx \"%p\"",
          long(h.dataLength), SrvMsgName(h.type), static_cast<unsigned long>(h.uniqueId),
          static_cast<unsigned long>(c->id), c->name);
    TSCloseConnection(c, kVIRefProtocolErr);
    return;
  }
  const bool hasData = SrvMsgHasData(h);
  TSLogMessage(RecvSide(c), hasData ? "Receiving message (with data)" : "Receiving message (no data)", h, c);
  // An unknown type, or a type that comes from the wrong side for this connection, is skipped with
  // its data.
  if (h.type < 0 || h.type >= kTSMessageTypes ||
      server != ((SrvMsgFlags(h.type) & kTSFlagFromClient) != 0)) {
    Skip(c, h.dataLength);
    return;
  }
  // Error messages and messages with data have their data read first, and are handled in
  // TSHandleDataRead.
  if (h.error || hasData) {
    TSStartDataRead(c);
    return;
  }
  switch (h.type) {
    case kTSClientHello: ServeHello(c); return;
    case kTSReleaseRef: ServeRelease(c); return;
    case kTSClientBye:
    case kTSServerBye: TSCloseConnection(c, kPeerClosed); return;
    // A reset is posted to the event thread, and reading goes on here meanwhile.
    case kTSResetDownRequest:
      if (TSPostEvent(kTSEvResetDown, c->id, nullptr, 0, h.uniqueId) != kNoErr)
        DBPrintf("TSHandleHeaderRead: can't post the reset of viRef 0x%08lx", static_cast<unsigned long>(h.uniqueId));
      ReadOn(c);
      return;
    case kTSServerHello:
      TSClientHello(c);
      ReadOn(c);
      return;
    case kTSResetDownReply:
      TSClientResetDownReply(c);
      ReadOn(c);
      return;
    default:
      DBPrintf("TSHandleHeaderRead: unexpected message %ld", long(h.type));
      Skip(c, 0);
      return;
  }
}

// Frees any old buffer and releases the previous message's held bytes before reserving the new
// ones.
void TSStartDataRead(ConnInfo* c) {
  const SrvMsgHeader h = c->header;
  if (c->data) AZDisposeHandle(c->data);
  ReleaseHeld(c);
  // What the server's connections hold for unfinished messages is bounded:
  // a length past what is left cannot be had.
  const bool fits = !IsServer(c) || h.dataLength <= kTSReadHeldBound - gReadHeld;
  c->data = fits ? AZNewHandle(h.dataLength) : nullptr;
  // held records what this connection added, so that ReleaseHeld takes back exactly that amount.
  if (c->data && IsServer(c)) gReadHeld += (c->held = h.dataLength);
  if (!c->data) {
    TSLog(RecvSide(c), "Starting data read",
          "could not allocate %ld byte read buffer for msg=\"%s\"; uID=0x%08lx; ref=0x%08lx \"%p\"",
          long(h.dataLength), SrvMsgName(h.type), static_cast<unsigned long>(h.uniqueId),
          static_cast<unsigned long>(c->id), c->name);
    // A server request that has a reply type is answered with kMemFullErr. The data is then
    // skipped, so the stream stays in step.
    if (IsServer(c) && !h.error && SrvErrorReplyType(h.type) > 0)
      TSSendErrorReply(c, SrvErrorReplyType(h.type), h.uniqueId, kMemFullErr, kSrvErrorText);
    Skip(c, h.dataLength);
    return;
  }
  // An empty message is handled at once, without a read.
  if (h.dataLength == 0) {
    TSHandleDataRead(c);
    return;
  }
  StartRead(c, *c->data, h.dataLength, &TSHandleDataRead);
}

void TSHandleDataRead(ConnInfo* c) {
  const SrvMsgHeader h = c->header;
  // The message has been fully read, so its bytes no longer count against the bound.
  ReleaseHeld(c);
  if (h.error) {
    if (IsServer(c)) {
      ServeErrorMessage(c);
      return;
    }
    TSHandleDataReadWithError(c);
    ReadOn(c);
    return;
  }
  if (IsServer(c)) {
    switch (h.type) {
      case kTSAppPropRequest:
      case kTSVIPropRequest: ServeProperties(c); break;
      case kTSCallVIRequest: ServeCall(c); break;
      case kTSGetVIRefRequest:
      case kTSAppMethodRequest:
      case kTSVIMethodRequest: {
        const int32 kind = h.type == kTSGetVIRefRequest ? kTSEvGetVIRef
                           : h.type == kTSAppMethodRequest ? kTSEvAppMethod
                                                           : kTSEvVIMethod;
        // The data handle passes to the posted event, which frees it. It is nulled here so that
        // ReadOn does not free it too.
        if (TSPostEvent(kind, c->id, c->data, h.dataLength, h.uniqueId) == kNoErr) c->data = nullptr;
        else TSSendErrorReply(c, h.type + 10, h.uniqueId, kMemFullErr, kSrvErrorText);
        break;
      }
      default: DBPrintf("TSHandleDataRead: unexpected message %ld", long(h.type)); break;
    }
  } else {
    switch (h.type) {
      case kTSAppPropReply: CliRcvAppAttrVectReply(c); break;
      case kTSVIPropReply: CliRcvVIAttrVectReply(c); break;
      case kTSGetVIRefReply: CliRcvGetVIRefReply(c); break;
      case kTSCallVIReply: CliRcvCallVIReply(c); break;
      case kTSAppMethodReply: CliRcvAppDoMethReply(c); break;
      case kTSVIMethodReply: CliRcvVIDoMethReply(c); break;
      default: DBPrintf("TSHandleDataRead: unexpected message %ld", long(h.type)); break;
    }
  }
  // Every handler returns here, so the data is freed and the next header is read.
  ReadOn(c);
}

// Queuing is refused on new, connecting or closing connections. On success the element takes the
// message's data handle and nulls m->data; on failure the caller still owns the message.
MgErr TSQueueMessage(ConnInfo* c, SrvMessage* m, TSSendDone done) {
  if (!c || !m) return kArgErr;
  if (c->state == kTSNew || c->state == kTSConnecting || c->state == kTSClosing) return kPeerClosed;
  auto* e = reinterpret_cast<SendQueueElem*>(AZNewPClr(int32(sizeof(SendQueueElem))));
  if (!e) return kMemFullErr;
  e->parts = kTSSendHeader | kTSSendLast;
  e->dataKind = kTSDataHandle;
  e->header[0] = m->header.error;
  e->header[1] = m->header.type;
  e->header[2] = int32(m->header.uniqueId);
  e->header[3] = m->header.dataLength;
  if (m->data) {
    e->parts |= kTSSendData | kTSSendOwnsData;
    e->data = m->data;
    e->dataLength = AZGetHandleSize(m->data);
    // The header's length is taken from the handle's size, not from the message header.
    e->header[3] = e->dataLength;
    m->data = nullptr;
  }
  e->done = done;
  SendQueueElem** p = &c->sendQueue;
  while (*p) p = &(*p)->next;
  *p = e;
  // The element goes to the end of the queue. A write starts now unless a write cycle is running,
  // and that cycle will start it.
  if (!c->inWriteCycle) StartNextWrite(c);
  return kNoErr;
}

// The sender carries only the connection id. SendThrough resolves it at send time.
SrvSender TSSender(ConnInfo* c) { return SrvSender{&SendThrough, reinterpret_cast<void*>(uintptr_t(c ? c->id : 0))}; }

MgErr TSSendPlain(ConnInfo* c, int32 type, uInt32 uniqueId, MgErr error) {
  SrvMessage m = SrvPlainMessage(type, uniqueId, error);
  return TSQueueMessage(c, &m, nullptr);
}

// An error reply that cannot be queued is disposed here. The queueing error is returned.
MgErr TSSendErrorReply(ConnInfo* c, int32 type, uInt32 uniqueId, MgErr error, const char* text) {
  Str255 t;
  TSPStr(text, t);
  SrvMessage m{};
  MgErr err = SrvMakeErrorReply(type, uniqueId, error, text ? t : nullptr, &m);
  if (!err && (err = TSQueueMessage(c, &m, nullptr))) SrvDisposeMessage(&m);
  return err;
}

void TSCloseConnection(ConnInfo* c, MgErr error) {
  // A second close, or a new record that never had a network connection, does nothing.
  if (!c || c->state == kTSClosing || (c->state == kTSNew && !c->nc)) return;
  // A close without error on an established connection sends a Bye first, and CloseWithOne
  // finishes the close after the send. If the Bye cannot be queued, the close goes on at once with
  // kArgErr.
  if (!error && c->state != kTSConnecting && c->state != kTSNew) {
    // Orderly: a Bye, whose send closes.
    SrvMessage bye = SrvPlainMessage(IsServer(c) ? kTSServerBye : kTSClientBye, 0, kNoErr);
    if (TSQueueMessage(c, &bye, &CloseWithOne) == kNoErr) return;
    error = kArgErr;
  }
  c->state = kTSClosing;
  // The state is already closing here, so the read and write cycles and any new queuing stop
  // before the side-specific cleanup runs.
  if (IsServer(c)) ServerClose(c);
  else TSClientClose(c, error ? error : kArgErr);
  // The network close and the record's deletion happen at the outermost lock release.
  PendingCloses().push_back(PendingClose{c->nc, c, false});
}

// Removes the cookie first so that the id no longer resolves, then frees everything the record
// holds: data, held bytes, lists, queued sends and the write buffer.
void TSDeleteConnection(ConnInfo* c) {
  if (!c) return;
  if (!gConnJar || MCDisposeCookie(gConnJar, c->id, nullptr) != kNoErr)
    DBPrintf("TSDeleteConnection: can't dispose connection cookie");
  if (c->data) AZDisposeHandle(c->data);
  ReleaseHeld(c);
  if (c->pairs) {
    if (GLCount(c->pairs, 8) > 0) DBPrintf("TSDeleteConnection: client pair list not empty");
    GLDispose(c->pairs);
  }
  if (c->serverRefs) {
    if (GLCount(c->serverRefs, 4) > 0) DBPrintf("TSDeleteConnection: server ref list not empty");
    GLDispose(c->serverRefs);
  }
  while (SendQueueElem* e = c->sendQueue) {
    c->sendQueue = e->next;
    FreeElem(e);
  }
  if (c->writeBuf) AZDisposePtr(c->writeBuf);
  AZDisposePtr(reinterpret_cast<UPtr>(c));
}

// ---- User event 24 ---------------------------------------------------------------------------

void TSHandlePostedEvent(int32 kind, Cookie connId, UHandle data, int32 length, uInt32 uniqueId) {
  // Work posted from the network callbacks, run on the event thread under the lock.
  TSConnLock lock;
  if (kind == kTSEvListen) {
    if (gListener) {
      const MgErr err = WaitForConnections();
      if (err != kPending) DBPrintf("Unexpected error %ld from NCWaitOnListen", long(err));
    }
  } else if (ConnInfo* c = ResolveConnID(connId); !c || c->state == kTSClosing) {
    DBPrintf("TSHandlePostedEvent:%ld: couldn't find conn 0x%08lx", long(kind), static_cast<unsigned long>(connId));
  } else {
    switch (kind) {
      case kTSEvGetVIRef: SrvrRcvGetVIRefRequest(c, data, length, uniqueId); break;
      case kTSEvResetDown: SrvrRcvResetDownRequest(c, VIRef(uniqueId)); break;
      case kTSEvAppMethod: ServeMethod(c, kTSAppMethodRequest, data, length, uniqueId); break;
      case kTSEvVIMethod: ServeMethod(c, kTSVIMethodRequest, data, length, uniqueId); break;
      default: DBPrintf("TSHandlePostedEvent: %ld: unrecognized event code", long(kind)); break;
    }
  }
  // The posted data is always freed here; none of the handlers keeps it.
  if (data) AZDisposeHandle(data);
}

// Opens a reference by path or by name, as the request gives it. Only the two low bits of the
// options are passed on.
void SrvrRcvGetVIRefRequest(ConnInfo* c, UHandle data, int32 length, uInt32 uniqueId) {
  OpenRequest req{};
  MgErr err = SrvReadOpenRequest(data, length, &req);
  if (err) {
    if (err == kArgErr) DBPrintf("SrvrRcvGetVIRefRequest: msgLen < offset+4");
    TSSendErrorReply(c, kTSGetVIRefReply, uniqueId, err, kSrvErrorText);
    return;
  }
  VIRef ref = 0;
  const int32 options = req.options & 3;
  ConstPStr password = req.hasPassword ? req.password : nullptr;
  if (req.path) {
    TSLog(kTSSideServer, "Get VI Ref Request", "path=\"%z\"", req.path);
    err = AppOpenVIRefByPath(kLocalAppRef, req.path, req.connType, options, password, &ref, nullptr, nullptr, nullptr);
  } else {
    TSLog(kTSSideServer, "Get VI Ref Request", "name=\"%p\"", req.name);
    err = AppOpenVIRefByName(kLocalAppRef, req.name, req.connType, options, password, &ref, nullptr, nullptr, nullptr);
  }
  SrvDisposeOpenRequest(&req);
  // A reference that cannot be recorded for the connection is released at once.
  if (!err && (err = AddServerRef(c, ref))) VIRefRelease(ref);
  Bool32 reentrant = 0;
  if (!err) {
    VIRefRecord* r = ResolveVIRef(ref);
    // The reply tells the client whether the VI is reentrant.
    reentrant = r && r->vi && *r->vi && (VIRec(r->vi)->flags & kVIFlagReentrant) ? 1 : 0;
    SrvMessage m{};
    if (!(err = SrvWriteOpenReply(uniqueId, ref, reentrant, &m)) && (err = TSQueueMessage(c, &m, nullptr)))
      SrvDisposeMessage(&m);
    // When the reply cannot be sent, the reference is taken off the list and released, so no
    // reference is left that the client never learned of.
    if (err) {
      GLRemoveMatch(c->serverRefs, &ref, 4);
      VIRefRelease(ref);
    }
  }
  if (err) TSSendErrorReply(c, kTSGetVIRefReply, uniqueId, err, kSrvErrorText);
}

void SrvrRcvResetDownRequest(ConnInfo* c, VIRef ref) {
  // Only a reference this connection owns is reset. A reset kills the call that the reference's
  // reservation runs.
  VIRefRecord* r = OwnsRef(c, ref) ? ResolveVIRef(ref) : nullptr;
  if (!r) {
    DBPrintf("SrvrRcvResetDownRequest: Could not resolve viref 0x%lx", static_cast<unsigned long>(uInt32(ref)));
    return;
  }
  TSLog(kTSSideServer, "Reset Down Request", "viRef=0x%08lx", static_cast<unsigned long>(uInt32(ref)));
  if (r->call) KillQXObjAsyncRef(r->call);
}

// The end of a call started by ServeCall. It replies on the connection stored in the AsyncRef,
// unless that connection is gone or closing.
void TSCallCallback(AsyncRef a) {
  TSConnLock lock;
  if (!a) return;
  ConnInfo* c = ResolveConnID(Cookie(uintptr_t(a->connection)));
  if (!c || c->state == kTSClosing) return;
  const uInt32 uid = uInt32(a->uniqueId);
  switch (a->callState) {
    case kVIRefDoneSuccessful: {
      VIRefRecord* r = ResolveVIRef(a->ref);
      UHandle pane = r && r->vi && *r->vi ? VIRec(r->vi)->connPane : nullptr;
      SrvMessage m{};
      // The outputs are written from the reservation's terminal slots, typed by the VI's connector
      // pane. A failure gives an error reply with the outputs' error text.
      MgErr err = pane && *pane ? SrvWriteCallParams(kTSCallVIReply, uid, 0, reinterpret_cast<const TypeDescriptor*>(*pane),
                                                     reinterpret_cast<const CallTermSlot*>(a->terminals),
                                                     int32(a->param[2]), &m)
                                : MgErr(kVIRefInvalidErr);
      if (!err && (err = TSQueueMessage(c, &m, nullptr))) SrvDisposeMessage(&m);
      if (err) TSSendErrorReply(c, kTSCallVIReply, uid, err, kSrvOutputsErrorText);
      break;
    }
    case kVIRefDoneErrorStop: {
      Str255 text;
      text[0] = 0;
      if (a->errorText) PStrCpy(text, a->errorText);
      SrvMessage m{};
      // An error stop is sent as an error message with the AsyncRef's error text.
      if (!SrvMakeErrorReply(kTSErrorStopSend, uid, a->error, text, &m) && TSQueueMessage(c, &m, nullptr))
        SrvDisposeMessage(&m);
      break;
    }
    // A reset answers with a reset reply that carries the call's error.
    case kVIRefDoneReset: TSSendPlain(c, kTSResetDownReply, uid, a->error); break;
    default: DBPrintf("TSCallCallback: call state %ld", long(a->callState)); break;
  }
}
