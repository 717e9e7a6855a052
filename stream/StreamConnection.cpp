// One streaming server connection: its control and data websockets, their
// threads, the sender that turns the table into requests, and the reader of
// server messages.
#include <sys/socket.h>

#include <cstring>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/SocketImpl.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include "platform/net/NetSession.h"
#include "stream/StreamRecords.h"
#include "stream/StreamScheduler.h"

using Poco::Net::WebSocket;

namespace {
// receiveFrame returns the opcode and the FIN bit in one flags value; these two masks take them
// apart.
constexpr int kOpcodeMask = WebSocket::FRAME_OP_BITMASK;
constexpr int kFin = WebSocket::FRAME_FLAG_FIN;
}   // namespace

// ---------------------------------------------------------------- stream

CStreamScheduler::SStream::~SStream() {
    // The order is spelled out because the websocket was set up over the session's connection and
    // goes first.
    websocket.reset();
    session.reset();
}

int CStreamScheduler::SStream::SendText(const char* bytes, size_t length) {
    // The reader takes this same lock for its receives, so a send can wait for as long as a
    // message that is still arriving.
    std::lock_guard guard(sendLock);
    if (!websocket) return -1;
    return websocket->sendFrame(bytes, int(length), WebSocket::FRAME_TEXT);
}

void CStreamScheduler::SThreadData::WaitEnded() {
    // Returns at once when the thread has already ended, since the flag is tested before any wait.
    // A thread must not wait on its own data here: it would block itself for good.
    std::unique_lock guard(endLock);
    endChanged.wait(guard, [this] { return ended; });
}

namespace {
void MarkEnded(const std::shared_ptr<CStreamScheduler::SThreadData>& thread) {
    std::lock_guard guard(thread->endLock);
    thread->ended = true;
    thread->endChanged.notify_all();
}

// Ends a stream's reads and sends at once. A read that waits inside a
// message holds the send lock until the stall time-out: the socket itself is
// shut, which wakes that read now, and the close message goes out only when
// nothing else is using the stream.
void ShutDown(CStreamScheduler::SStream* stream) {
    if (!stream || !stream->websocket) return;
    {
        // Only tried, not waited for: the callers hold the connection lock, and a reader stuck
        // inside a message may keep the send lock for a long time. Without it the close message is
        // simply left out.
        std::unique_lock guard(stream->sendLock, std::try_to_lock);
        try {
            if (guard.owns_lock()) stream->websocket->shutdown();
        } catch (const Poco::Exception&) {
        } catch (const std::exception&) {
        }
    }
    // Shuts the socket but does not close it. The descriptor stays reserved, so a thread still
    // reading on it wakes with an error or end of data and cannot land on another socket that got
    // the same number.
    if (Poco::Net::SocketImpl* socket = stream->websocket->impl(); socket && socket->sockfd() >= 0)
        ::shutdown(socket->sockfd(), SHUT_RDWR);
}
}   // namespace

// ---------------------------------------------------------------- connection

CStreamScheduler::SConnection::SConnection(CStreamScheduler& owner, std::string address)
    : scheduler(owner), url(std::move(address)) {}

CStreamScheduler::SConnection::~SConnection() {
    {
        std::lock_guard guard(lock);
        // Set before Disconnect, so that a thread on its way out cannot start a new stream: both
        // Start methods refuse once closing is true.
        closing = true;
    }
    Disconnect(true, false);
    {
        // A thread whose slot is empty may still be on its way out.
        std::unique_lock guard(lock);
        threadsChanged.wait(guard, [this] { return running == 0; });
    }
    scheduler.RemoveConnection(this);
}

void CStreamScheduler::SConnection::ThreadExit() {
    // The notification is sent while the lock is held. The destructor waits for running to reach 0
    // and cannot go on to destroy the condition variable until this guard lets go, so this has to
    // be a thread's last use of the connection.
    std::lock_guard guard(lock);
    --running;
    threadsChanged.notify_all();
}

int32_t CStreamScheduler::SConnection::State() {
    std::lock_guard guard(lock);
    return state;
}

void CStreamScheduler::SConnection::Signal() { senderEvent.Set(); }

bool CStreamScheduler::SConnection::WaitConnected(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock);
    // A failure also wakes this wait, but only kConnected satisfies it, so a failed connection
    // returns false when the limit has run out.
    return connectedChanged.wait_for(guard, limit, [this] { return state == kConnected; });
}

void CStreamScheduler::SConnection::StartControlStream(bool retry) {
    std::unique_lock guard(lock);
    if (controlThread || dataThread) {
        // Disconnect waits for threads that need this lock to finish, so it has to be released
        // first. Another caller may start a stream in that gap, hence the second test of
        // controlThread below.
        guard.unlock();
        Disconnect(true, false);
        guard.lock();
    }
    if (controlThread || closing) return;
    if (!retry) {
        controlRetries = 0;
    } else if (++controlRetries >= kRetryLimit) {
        scheduler.Log("Stream: stop retrying to connect sending stream");
        if (state != kDisconnecting && state != kDeleteWhenStopped) state = kFailed;
        connectedChanged.notify_all();
        // The scheduler is told without this guard's hold on the lock, so its handler is free to
        // take other locks or call back into the connection.
        guard.unlock();
        scheduler.OnConnectionFailed(*this);
        return;
    } else {
        scheduler.Log("Stream: retrying to connect sending stream (" + std::to_string(controlRetries) + ")");
    }
    state = kConnectingControl;
    // A new control stream has to be sent the full study list again, even if no study was added
    // since the last one.
    studyListChanged = true;
    auto thread = std::make_shared<SThreadData>();
    thread->connection = this;
    thread->control = true;
    controlThread = thread;
    // Counted under the lock and before the thread exists, so a destructor that runs right after
    // this already waits for it. The thread is detached, which makes this count the only way to
    // know that it has gone.
    ++running;
    std::thread(&CStreamScheduler::ControlStreamThread, thread).detach();
}

void CStreamScheduler::SConnection::StartDataStream(bool retry) {
    // OnStreamReady calls this while it holds the lock, so the lock has to be one that its own
    // thread can take again.
    std::unique_lock guard(lock);
    if (dataThread || closing) return;
    if (!retry) {
        dataRetries = 0;
    } else {
        scheduler.Log("Stream: retrying to connect receiving stream");
        if (++dataRetries >= kRetryLimit) {
            scheduler.Log("Stream: stop retrying to connect receiving stream");
            if (state != kDisconnecting && state != kDeleteWhenStopped) state = kFailed;
            connectedChanged.notify_all();
            guard.unlock();
            scheduler.OnConnectionFailed(*this);
            return;
        }
    }
    auto thread = std::make_shared<SThreadData>();
    thread->connection = this;
    dataThread = thread;
    ++running;
    std::thread(&CStreamScheduler::DataStreamThread, thread).detach();
}

void CStreamScheduler::SConnection::Reconnect(bool retry) {
    int32_t now;
    {
        std::lock_guard guard(lock);
        now = state;
    }
    // A connection that is up or still connecting is left alone, and one marked kDeleteWhenStopped
    // is not brought back.
    if (!url.empty() && (now == kIdle || now == kDisconnecting || now == kFailed)) StartControlStream(retry);
}

// With deleteWhenStopped the connection is retired: it never starts again and
// the scheduler frees it with the others.
void CStreamScheduler::SConnection::Disconnect(bool wait, bool deleteWhenStopped) {
    // Copies of the shared pointers, because the threads empty their slots in OnThreadEnded while
    // this method is still waiting on them.
    std::shared_ptr<SThreadData> control, data;
    {
        std::lock_guard guard(lock);
        scheduler.Log("Stream: disconnecting");
        state = kDisconnecting;
        if (deleteWhenStopped) closing = true;
        control = controlThread;
        data = dataThread;
        // The threads leave their reads at once instead of at the next time-out.
        for (const auto& thread : {control, data}) {
            if (!thread) continue;
            thread->stop = true;
            ShutDown(thread->stream.Get());
            // During the websocket handshake there is no stream to shut yet; this socket number is
            // what the thread is blocked on.
            if (thread->handshakeSocket >= 0) ::shutdown(thread->handshakeSocket, SHUT_RDWR);
        }
        senderEvent.Set();
        // With no threads, or when the caller does not wait, the final state is set at once, and
        // threads that were told to stop finish later. The control thread calls this itself after
        // OnThreadEnded has emptied its slot, so it waits for the data thread and not for itself.
        if ((!control && !data) || !wait) {
            state = deleteWhenStopped ? kDeleteWhenStopped : kIdle;
            return;
        }
    }
    scheduler.Log("Stream: wait for thread terminating");
    if (control) control->WaitEnded();
    if (data) data->WaitEnded();
    std::lock_guard guard(lock);
    // The lock was free during the waits, so the state is only replaced if it is still the one set
    // above.
    if (state == kDisconnecting) state = deleteWhenStopped ? kDeleteWhenStopped : kIdle;
}

void CStreamScheduler::SConnection::AddStudy(const void* study, const std::string& key) {
    std::lock_guard guard(lock);
    // emplace leaves a study that is already known at its old position, while the key is replaced
    // either way. A new study holds -1 until SendTable puts it in a list and gives it an index.
    studies.emplace(study, -1);
    studyKeys[study] = key;
    studyListChanged = true;
}

void CStreamScheduler::SConnection::OnStreamReady() {
    // Moves the connection one step on: kConnectingControl to kConnectingData, which starts the
    // data stream, then to kConnected. The stream threads also call this when their reading ends
    // with ready unset; the step then turns into kFailed. In other states it just wakes the
    // waiters.
    std::unique_lock guard(lock);
    if (state == kConnectingControl) {
        if (controlThread && controlThread->ready) {
            state = kConnectingData;
            controlRetries = 0;
            StartDataStream(false);
        } else {
            state = kFailed;
            connectedChanged.notify_all();
            guard.unlock();
            scheduler.OnConnectionFailed(*this);
            return;
        }
    } else if (state == kConnectingData) {
        if (dataThread && dataThread->ready) {
            state = kConnected;
            dataRetries = 0;
            connectedEvent = true;
            connectedChanged.notify_all();
            // After a reconnection the table may still hold images of this
            // connection whose blocks went with the old streams.
            guard.unlock();
            // Called with the guard released. SendTable takes the scheduler lock first and the
            // connection lock second, so taking them the other way round could deadlock.
            scheduler.AskAgain(*this);
            return;
        }
        state = kFailed;
        connectedChanged.notify_all();
        guard.unlock();
        scheduler.OnConnectionFailed(*this);
        return;
    }
    connectedChanged.notify_all();
}

void CStreamScheduler::SConnection::OnThreadEnded(const SThreadData* thread) {
    std::lock_guard guard(lock);
    // The end was expected unless the stream was up (or failed) then.
    const bool expected = state != kConnected && state != kFailed;
    // From here on the thread's ready flag has a new meaning: true says that the end was expected,
    // false that the stream should be retried. The thread functions read it right after this call.
    // Emptying the slot is what allows the Start methods to run a replacement.
    for (auto* slot : {&controlThread, &dataThread}) {
        if (slot->get() != thread) continue;
        (*slot)->ready = expected;
        slot->reset();
    }
    connectedChanged.notify_all();
}

bool CStreamScheduler::SConnection::SendOnControlStream(const std::string& text) {
    // The reference is copied under the lock and used after it. It keeps the stream alive if the
    // slot is emptied meanwhile, and a slow send does not hold up others who need the connection
    // lock.
    CRefPtr<SStream> stream;
    {
        std::lock_guard guard(lock);
        if (controlThread) stream = controlThread->stream;
    }
    if (!stream) return false;
    try {
        return stream->SendText(text.data(), text.size()) >= 0;
    } catch (const Poco::Exception&) {
        return false;
    }
}

void CStreamScheduler::SConnection::CloseStream(CRefPtr<SStream>& stream) {
    scheduler.Log("Stream: disconnecting");
    {
        std::lock_guard guard(lock);
        ShutDown(stream.Get());
    }
    // Drops one reference; the stream is destroyed when the last holder, perhaps the sender or an
    // acknowledgement in progress, lets go too.
    stream.Reset();
}

void CStreamScheduler::SConnection::SendTable(const CRefPtr<SStream>& control) {
    completions = 0;
    if (State() != kConnected || !control) return;
    std::string list, request;
    {
        // Both texts are built under the locks but sent after they are released, so a slow network
        // does not block the scheduler. The scheduler lock is taken before the connection lock.
        LockSectionPumping(scheduler.SchedulerLock());
        {
            std::lock_guard guard(lock);
            // Two studies with the keys "a" and "b" give "QQa;b" and the positions 0 and 1. The
            // whole list is written anew each time, and the positions are stored so that they
            // match the list the server gets.
            if (studyListChanged) {
                list = "QQ";
                int32_t index = 0;
                for (auto& [study, position] : studies) {
                    if (index > 0) list += ";";
                    list += studyKeys[study];
                    position = index++;
                }
                studyListChanged = false;
            }
        }
        // With the gate closed no request is built and urgent stays set, so the next pass of the
        // sender is not paced.
        if (scheduler.m_host.RequestGateOpen()) {
            request = scheduler.BuildRequest(*this);
            urgent = false;
        }
        scheduler.SchedulerLock().Unlock();
    }
    try {
        bool sent = true;
        if (!list.empty()) sent = control->SendText(list.data(), list.size()) >= 0;
        // The request goes out after the list, and not at all if the list could not be sent.
        if (sent && !request.empty()) sent = control->SendText(request.data(), request.size()) >= 0;
        if (sent) return;
    } catch (const Poco::Exception& e) {
        scheduler.Log("Stream: poco table sending exception: " + e.displayText());
        return;
    } catch (const std::exception&) {
    }
    // Reached when a send returned a negative count or threw something other than a Poco
    // exception.
    scheduler.Log("Stream: Table Sending error");
    // The control thread leaves its reads and reconnects as for any drop.
    std::lock_guard guard(lock);
    if (controlThread) {
        controlThread->stop = true;
        ShutDown(controlThread->stream.Get());
    }
}

// ---------------------------------------------------------------- threads

namespace {
// Names a thread's socket for the handshake; gone before the socket closes.
class CHandshakeSocket {
public:
    CHandshakeSocket(CStreamScheduler::SConnection& connection, CStreamScheduler::SThreadData* thread, int socket)
        : m_connection(connection), m_thread(thread) {
        // A null thread makes the object do nothing; Connect uses that for wss, where no socket
        // number is given.
        if (!m_thread) return;
        std::lock_guard guard(m_connection.lock);
        // Stopped while connecting: the handshake ends at once.
        if (m_thread->stop) ::shutdown(socket, SHUT_RDWR);
        // Written under the connection lock, which Disconnect holds while it reads the number. A
        // stop therefore either finds the socket here or was already seen by the test above.
        m_thread->handshakeSocket = socket;
    }
    ~CHandshakeSocket() {
        if (!m_thread) return;
        std::lock_guard guard(m_connection.lock);
        // Once this is -1, Disconnect cannot shut a descriptor whose number has since been given
        // to another socket.
        m_thread->handshakeSocket = -1;
    }
    CHandshakeSocket(const CHandshakeSocket&) = delete;
    CHandshakeSocket& operator=(const CHandshakeSocket&) = delete;

private:
    CStreamScheduler::SConnection& m_connection;
    CStreamScheduler::SThreadData* m_thread;
};
}   // namespace

// Opens the websocket and returns it together with its session; any Poco or standard exception on
// the way ends in one log line and an empty reference. The thread is used only to publish the
// socket during a plain handshake.
CRefPtr<CStreamScheduler::SStream> CStreamScheduler::Connect(SConnection& connection, SThreadData* thread) {
    Log("Stream: connecting to " + connection.url);
    try {
        Poco::URI uri(connection.url);
        std::unique_ptr<Poco::Net::HTTPClientSession> session;
        if (uri.getScheme() == "wss") {
            // Verified as the HTTPS requests are: trust store, host name, and
            // only a certificate problem the user accepted for this server.
            SNetTarget target{"https", uri.getHost(), uri.getPort()};
            uint32_t accepted = 0;
            std::string fingerprint;
            m_host.AcceptedCertificate(uri.getHost() + ":" + std::to_string(uri.getPort()), accepted, fingerprint);
            session = m_net->OpenSession(target, accepted, fingerprint);
        } else {
            // Connected here, so that a stop can shut the socket while the
            // server has not answered the handshake yet.
            const Poco::Timespan limit(Poco::Timespan::TimeDiff(m_stallTimeoutMs.load()) * 1000);
            // The time-outs are set before the session is built on this socket, so they also bound
            // the wait for the answer to the handshake. Timespan counts microseconds, hence the
            // factor of 1000 on the milliseconds.
            Poco::Net::StreamSocket socket;
            socket.connect(Poco::Net::SocketAddress(uri.getHost(), uri.getPort()), limit);
            socket.setSendTimeout(limit);
            socket.setReceiveTimeout(limit);
            session = std::make_unique<Poco::Net::HTTPClientSession>(socket);
        }
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws/", Poco::Net::HTTPMessage::HTTP_1_1);
        request.setHost(uri.getHost(), uri.getPort());
        Poco::Net::HTTPResponse response;
        const int plain = uri.getScheme() == "wss" ? -1 : session->socket().impl()->sockfd();
        // Declared after the session, so it is destroyed before it, also when the next line
        // throws.
        CHandshakeSocket named(connection, plain >= 0 ? thread : nullptr, plain);
        // The constructor performs the HTTP upgrade and throws when the server refuses it.
        auto websocket = std::make_unique<WebSocket>(*session, request, response);
        // The socket's own time-out bounds a read inside a message; idle
        // between messages is polled for (ReadMessages).
        websocket->setReceiveTimeout(Poco::Timespan(Poco::Timespan::TimeDiff(m_stallTimeoutMs.load()) * 1000));
        CRefPtr<SStream> stream(new SStream);
        stream->session = std::move(session);
        stream->websocket = std::move(websocket);
        return stream;
    } catch (const Poco::Exception&) {
    } catch (const std::exception&) {
    }
    Log("Stream: connection error");
    return {};
}

namespace {
// Connects and sends the hello; false when the stream is not usable.
bool OpenStream(const std::shared_ptr<CStreamScheduler::SThreadData>& thread, const std::string& hello) {
    CStreamScheduler::SConnection& connection = *thread->connection;
    CRefPtr<CStreamScheduler::SStream> stream = connection.scheduler.Connect(connection, thread.get());
    if (!stream) return false;
    {
        std::lock_guard guard(connection.lock);
        // Stored before the hello is sent, so that Disconnect can shut the stream from this point
        // on. It also lets the callers tell two failures apart: with no stream the connection
        // never came up, while a stream with a false result is closed and handled like a drop.
        thread->stream = stream;
    }
    try {
        return stream->SendText(hello.data(), hello.size()) >= 0;
    } catch (const Poco::Exception&) {
        return false;
    }
}

// A stream that never connected: the connection fails.
void EndUnconnected(const std::shared_ptr<CStreamScheduler::SThreadData>& thread) {
    CStreamScheduler::SConnection& connection = *thread->connection;
    bool failed = false;
    {
        std::lock_guard guard(connection.lock);
        // During a deliberate disconnect the failed connect is just the result of the stop, so
        // neither the state nor the scheduler hears of a failure.
        if (connection.state != CStreamScheduler::kDisconnecting &&
            connection.state != CStreamScheduler::kDeleteWhenStopped) {
            connection.state = CStreamScheduler::kFailed;
            failed = true;
        }
    }
    if (failed) connection.scheduler.OnConnectionFailed(connection);
    // The order counts: the slot is emptied, then waiters in Disconnect are released, and
    // ThreadExit comes last because the connection may be destroyed right after it.
    connection.OnThreadEnded(thread.get());
    MarkEnded(thread);
    connection.ThreadExit();
}
}   // namespace

void CStreamScheduler::ControlStreamThread(std::shared_ptr<SThreadData> thread) {
    SConnection& connection = *thread->connection;
    CStreamScheduler& scheduler = connection.scheduler;
    const std::string session = scheduler.m_host.GetSessionId();
    const bool opened = OpenStream(thread, "N" + session + ";V2;SP");
    if (!thread->stream) return EndUnconnected(thread);
    if (opened) {
        // The sender lives exactly as long as the reading below. It is given the same thread data,
        // so the one stop flag ends both.
        std::thread sender(&CStreamScheduler::SenderThread, thread);
        scheduler.ReadMessages(thread);
        thread->stop = true;
        // Reading ended before the server accepted the session, or the stream dropped. If the
        // connection was still being set up, this turns it into kFailed; when it was already up,
        // it changes nothing.
        if (!thread->ready) connection.OnStreamReady();
        // Wakes the sender from its wait so that it sees the stop flag. Without this the join
        // could block for good.
        connection.senderEvent.Set();
        sender.join();
    }
    CRefPtr<SStream> stream;
    {
        std::lock_guard guard(connection.lock);
        stream = thread->stream;
        thread->stream.Reset();
    }
    connection.CloseStream(stream);
    scheduler.Log("Stream: Control stream shut down");
    connection.OnThreadEnded(thread.get());
    // ready was rewritten by OnThreadEnded. A drop while kConnected leaves it false: Disconnect
    // then ends the data stream too and leaves the state at kIdle, from which Reconnect may start.
    // After a requested stop it is true and the thread just ends.
    if (!thread->ready) {
        connection.Disconnect(true, false);
        connection.Reconnect(true);
    }
    // Released only after the reconnect, and the connection is not touched again after ThreadExit
    // on the next line.
    MarkEnded(thread);
    connection.ThreadExit();
}

void CStreamScheduler::DataStreamThread(std::shared_ptr<SThreadData> thread) {
    SConnection& connection = *thread->connection;
    CStreamScheduler& scheduler = connection.scheduler;
    const std::string session = scheduler.m_host.GetSessionId();
    const bool opened = OpenStream(thread, "C" + session);
    if (!thread->stream) return EndUnconnected(thread);
    if (opened) {
        scheduler.ReadMessages(thread);
        // Without the server's answer the first data stream fails the connection here; the retry
        // below may still follow, until the retry limit is reached.
        if (!thread->ready) connection.OnStreamReady();
    }
    CRefPtr<SStream> stream;
    {
        std::lock_guard guard(connection.lock);
        stream = thread->stream;
        thread->stream.Reset();
    }
    connection.CloseStream(stream);
    scheduler.Log("Stream: Data stream shut down");
    connection.OnThreadEnded(thread.get());
    // Only the data stream is replaced; the control stream and its sender stay up. When the new
    // one is accepted, HandleTextMessage asks for the lost images again.
    if (!thread->ready) connection.StartDataStream(true);
    MarkEnded(thread);
    connection.ThreadExit();
}

void CStreamScheduler::SenderThread(std::shared_ptr<SThreadData> thread) {
    SConnection& connection = *thread->connection;
    IStreamHost& host = connection.scheduler.m_host;
    uint64_t last = 0;
    while (!thread->stop) {
        connection.senderEvent.Wait();
        if (thread->stop) break;
        // Requests are paced unless something urgent waits.
        while (!connection.urgent && !thread->stop && host.TickCount() - last <= 249) host.Sleep(1);
        if (thread->stop) break;
        last = host.TickCount();
        connection.lastSend = last;
        // A reference of its own keeps the stream alive during SendTable, even if the slot is
        // cleared meanwhile. An empty one makes SendTable return without sending.
        CRefPtr<SStream> stream;
        {
            std::lock_guard guard(connection.lock);
            stream = thread->stream;
        }
        connection.SendTable(stream);
    }
}

// ---------------------------------------------------------------- reading

struct SPendingRecords {
    SRecordBatch batch;
};

void CStreamScheduler::HandleTextMessage(const std::shared_ptr<SThreadData>& thread, char* text, size_t length,
                                         SPendingRecords& pending, bool& stop) {
    // Writes one byte past the message. ReadMessages makes its buffer one byte larger than it ever
    // fills, so a message of full length still has room for it.
    text[length] = 0;
    SConnection& connection = *thread->connection;
    const std::string message(text, length);
    const std::string rest = length > 0 ? message.substr(1) : std::string();
    const std::string session = m_host.GetSessionId();
    // An empty message selects 0 and ends in the default branch, where it is logged.
    switch (length > 0 ? text[0] : 0) {
    case 'A': {
        // A keep-alive from the server is returned with just its first letter changed: "A17" is
        // answered with "B17". A failed answer is ignored here, since the next read will show a
        // broken stream.
        std::string answer = message;
        answer[0] = 'B';
        try {
            thread->stream->SendText(answer.data(), answer.size());
        } catch (const Poco::Exception&) {
        }
        return;
    }
    case 'B':
    case 'p':
        return;
    case 'C':
        // The data stream's own hello was "C" and the session, and the server confirms it by
        // sending the same text back. A different session ends the stream.
        if (rest == session) {
            if (!thread->ready) {
                thread->ready = true;
                // A data stream restarted while connected: the blocks the old
                // one carried are lost, so the images are asked for again.
                if (!thread->control && connection.State() == kConnected) AskAgain(connection);
                // For a first data stream this makes the connection kConnected and asks for the
                // images from there. The test above covers a restart, where the state is already
                // kConnected and this call would not ask.
                connection.OnStreamReady();
            }
            Log("Stream: websocket is ready");
        } else {
            Log("Stream: error in authentication");
            stop = true;
        }
        return;
    case 'D': {
        bool active;
        {
            // Held just for the look at m_active and released before the sender is woken.
            CHold hold(SchedulerLock());
            active = !m_active.empty();
        }
        if (active) connection.Signal();
        Log("Stream: Server Done");
        return;
    }
    case 'E':
        Log("Stream: Error " + MessageLogText(text + 1, length - 1));
        return;
    case 'M':
        // The control stream needs two messages in order: "N" with the right session sets ready,
        // then "M" moves the connection on to the data stream. An "M" without that "N" ends the
        // stream.
        if (thread->ready) {
            Log("Stream: websocket is ready");
            Log("Stream: measured performance: " + MessageLogText(rest.data(), rest.size()));
            connection.OnStreamReady();
        } else {
            Log("Stream: error in authentication");
            stop = true;
        }
        return;
    case 'N': {
        const size_t split = rest.find(';');
        // Without a semicolon split is npos, and substr then compares the whole rest. A wrong
        // session is not reported here; it shows when "M" finds ready unset.
        if (rest.substr(0, split) == session) {
            thread->ready = true;
            const std::string note = split == std::string::npos ? std::string() : rest.substr(split + 1);
            Log("Stream: websocket is preparing " + MessageLogText(note.data(), note.size()));
        }
        return;
    }
    case 'R':
        // The records describe bytes that follow in a binary message, so they are kept in pending
        // until ReadMessages meets one.
        ParseDataRecords(message, pending.batch);
        if (pending.batch.dropped) Log("Stream: bad data records: " + std::to_string(pending.batch.dropped));
        return;
    default:
        Log("Stream: message " + MessageLogText(text, length));
        return;
    }
}

void CStreamScheduler::ReadMessages(const std::shared_ptr<SThreadData>& thread) {
    // The extra byte is for the zero that HandleTextMessage writes after the text.
    std::vector<char> buffer(kReceiveBuffer + 1);
    SPendingRecords pending;
    SConnection& connection = *thread->connection;
    // The reference stays valid through the loop, because thread->stream is reset by this same
    // thread after ReadMessages has returned.
    SStream& stream = *thread->stream;
    // A TLS connection is one state for both directions: frames are read
    // under the send lock too, once the socket has something to read, so
    // that no send runs while a read is under way.
    const Poco::Timespan timeout(Poco::Timespan::TimeDiff(m_receiveTimeoutMs.load()) * 1000);
    auto receive = [&stream](char* into, size_t space, int& flags) {
        std::lock_guard guard(stream.sendLock);
        return stream.websocket->receiveFrame(into, int(space), flags);
    };
    auto readable = [&stream, &timeout] {
        {
            std::lock_guard guard(stream.sendLock);
            // TLS may have decrypted bytes in hand that a poll of the socket would not show. The
            // poll itself runs without the lock, so sends can pass while the stream is idle.
            if (stream.websocket->available() > 0) return true;
        }
        return stream.websocket->poll(timeout, Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR);
    };
    bool stop = false;
    while (!stop && !thread->stop) {
        try {
            int flags = 0;
            if (!readable()) {
                // Idle between messages.
                if (thread->stop) break;
                // One idle period is all the server gets to accept the session. After that, idle
                // time is normal and is answered with a keep-alive.
                if (!thread->ready) {
                    Log("Stream: websocket is not ready");
                    break;
                }
                // Our own keep-alive; the server answers "B".
                try {
                    thread->stream->SendText("A", 1);
                } catch (const Poco::Exception&) {
                }
                continue;
            }
            int n = receive(buffer.data(), kReceiveBuffer, flags);
            // No bytes and no flags is how receiveFrame reports that the peer has closed the
            // connection. An empty message would still carry its flags.
            if (n == 0 && flags == 0) {
                Log("Stream: connection closed: ");
                thread->ready = false;
                break;
            }
            size_t size = size_t(n);
            // The kind of the message stands in its first frame; continuation frames have opcode
            // 0, so these flags are kept for the dispatch below.
            const int first = flags;
            if (flags & kFin) {
                const int opcode = flags & kOpcodeMask;
                if (opcode == WebSocket::FRAME_OP_CLOSE) {
                    Log("Stream: connection closed: " +
                        CloseMessageText(reinterpret_cast<const uint8_t*>(buffer.data()), size));
                    thread->ready = false;
                    break;
                }
                // Control frames such as ping and pong are logged and skipped, and records still
                // waiting for their binary message are not disturbed.
                if (opcode != WebSocket::FRAME_OP_TEXT && opcode != WebSocket::FRAME_OP_BINARY) {
                    Log("Stream: unexpected single frame: " + std::to_string(flags));
                    continue;
                }
            } else {
                if (n == 0) {
                    Log("Stream: Invalid packet received");
                    break;
                }
                if ((flags & kOpcodeMask) == WebSocket::FRAME_OP_CONT)
                    Log("Stream: unexpected opcode for starting frame: " + std::to_string(flags));
                bool complete = false;
                while (!complete && !stop) {
                    int more = 0;
                    // Each piece is placed behind the last: frames of 1000, 500 and 200 bytes, the
                    // last one with FIN, give a message of 1700. A frame larger than the space
                    // left makes receiveFrame throw, which ends the stream in the handlers below.
                    const int m = receive(buffer.data() + size, kReceiveBuffer - size, more);
                    if ((more & kFin) && m == 0) {
                        Log("Stream: Invalid packet received");
                        stop = true;
                    } else if (more == kFin) {
                        size += size_t(m);
                        complete = true;
                    } else if (more & kFin) {
                        Log("Stream: finishing frame: " + std::to_string(more));
                    } else if (more & kOpcodeMask) {
                        Log("Stream: unexpected continuation: " + std::to_string(more));
                    } else {
                        size += size_t(m);
                    }
                }
                if (stop) break;
            }
            const int opcode = first & kOpcodeMask;
            if (opcode == WebSocket::FRAME_OP_TEXT) {
                HandleTextMessage(thread, buffer.data(), size, pending, stop);
            } else if (opcode == WebSocket::FRAME_OP_BINARY) {
                // Without records there is nothing to say where the bytes belong, so the message
                // is skipped. This also makes the call to back() below valid.
                if (pending.batch.records.empty()) continue;
                std::vector<SDataBlock> blocks;
                if (!SplitDataBlocks(pending.batch, reinterpret_cast<const uint8_t*>(buffer.data()), size, blocks)) {
                    Log("Stream: data records do not match the binary message");
                } else {
                    char ack[64];
                    // Names the slot of the last record and the sum of the batch: slot 7 and sum
                    // 4096 are written as "B7;4096;". It travels on the control stream although
                    // the data came on this one, and it is sent before the blocks are stored.
                    std::snprintf(ack, sizeof ack, "B%d;%llu;", int(pending.batch.records.back().slot),
                                  static_cast<unsigned long long>(pending.batch.sum));
                    connection.SendOnControlStream(ack + pending.batch.ack);
                    for (const SDataBlock& block : blocks)
                        AddData(connection, block.record->request, block.record->slot, block.record->offset,
                                block.bytes, block.record->length, block.record->total);
                }
                // Emptied after a mismatch too; otherwise the old records would be applied to the
                // next binary message.
                pending.batch = SRecordBatch{};
            } else {
                Log("Stream: unexpected message flag:" + std::to_string(first) + " len:" + std::to_string(size));
            }
        } catch (const Poco::TimeoutException&) {
            // A message stopped arriving half-way: what was read of it is
            // lost and the rest of the stream can no longer be framed, so the
            // stream starts again (and its images are asked for again).
            if (thread->stop) break;
            Log("Stream: a message stalled");
            // With ready cleared, the end counts as a drop also when the connection was still
            // being set up.
            thread->ready = false;
            break;
        } catch (const Poco::Exception& e) {
            Log("Stream: poco exception: " + e.displayText());
            thread->ready = false;
            break;
        } catch (...) {
            Log("Stream: Communication error");
            thread->ready = false;
            break;
        }
    }
}
