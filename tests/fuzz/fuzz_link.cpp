// Arbitrary bytes into the link's codecs. Besides crashes and sanitizer reports, every call is
// checked against what its contract promises; a broken promise aborts.
#include "codec/CodePage1253.h"
#include "codec/Frame.h"
#include "codec/ValueDecoders.h"
#include "sim/link/FrameLayer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Printing and then aborting makes the fuzzer record the input as a crash.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

// A logger that answers every request with bytes of the input.
class EchoResponder final : public sim::FrameResponder {
public:
    explicit EchoResponder(QByteArray data)
        : data_(std::move(data)) {}
    sim::Reply respond(const QByteArray& frame) override {
        // Answers with the request's second byte and the whole input as payload. The flag is set
        // when the third byte is 0x5A.
        return sim::Reply{quint8(frame[1]), data_, frame[2] == 0x5A};
    }
    // Byte mode is expected when the first input byte is odd.
    bool byteModeExpected() const override { return !data_.isEmpty() && (data_[0] & 1); }
    bool rawInputExpected() const override { return raw_; }
    QByteArray consumeRaw(QByteArray& pending) override {
        // Each call removes just over half of what is pending, so repeated calls always empty it.
        // Raw mode lasts while anything is left.
        const qsizetype take = pending.size() / 2 + 1;
        pending.remove(0, take);
        raw_ = !pending.isEmpty();
        return QByteArray("~");
    }
    bool raw_ = false;

private:
    QByteArray data_;
};

void evaluation(QByteArrayView in, quint8 selector) {
    // Uses the selector's reply length if ReplyLength knows one. Otherwise it uses selector % 8,
    // which also tries lengths 0 and 1.
    const int n = devlink::ReplyLength(selector) != 0 ? devlink::ReplyLength(selector) : selector % 8;
    for (devlink::Mode mode : {devlink::BlockMode, devlink::ByteMode}) {
        // The response buffer holds 0 to 4 bytes, which may be shorter than n.
        QByteArray response(selector % 5, 'x');
        const devlink::Verdict v = devlink::EvaluateReply(in, n, response, mode);
        if (v.kind == devlink::Verdict::Finish && v.result == devlink::Success) {
            require(n >= 1 && in.size() >= n + 1 && quint8(in[0]) == 0xFC,
                    "success needs a whole 0xFC reply");
            require(response.size() >= n, "response holds the payload");
            require(devlink::XorChecksum(QByteArrayView(response).first(n - 1)) == quint8(response[n - 1]),
                    "success has a valid checksum");
        }
        // Whatever the bytes are, evaluating a reply must never return Proceed.
        require(v.kind != devlink::Verdict::Proceed, "a reply never proceeds");
        require(!(mode == devlink::ByteMode && v.result == devlink::NotSupported), "no 0xF9 in ByteMode");
    }
    // Step 0 may proceed only on 0xFF, and steps 1 to 13 only on 0xFD.
    const devlink::Verdict ack = devlink::EvaluateAcknowledgement(in, selector % 14);
    if (ack.kind == devlink::Verdict::Proceed)
        require(quint8(in[0]) == ((selector % 14) == 0 ? 0xFF : 0xFD),
                "only the right acknowledgement proceeds");
}

void decoders(QByteArrayView in) {
    // Positions run from 2 before the start to 2 past the end, capped at 64. Every reader
    // therefore meets offsets outside the buffer.
    const qsizetype last = std::min<qsizetype>(in.size() + 2, 64);
    for (qsizetype p = -2; p <= last; ++p) {
        const int u16 = devlink::ReadU16(in, p);
        // These ranges must hold at every position, negative or past the end included.
        require(u16 >= 0 && u16 <= 32767, "ReadU16 range");
        require(devlink::ReadU24(in, p) >= 0 && devlink::ReadU24(in, p) <= 16777215, "ReadU24 range");
        require(devlink::ReadU32(in, p) >= 0, "ReadU32 range");
        if (const std::optional<float> tenths = devlink::ReadTenths(in, p)) {
            require(std::fabs(*tenths) <= 1638.31f, "ReadTenths range");
            require(!(std::signbit(*tenths) && *tenths == 0.0f), "no negative zero");
        }
        require(devlink::ReadTimeStamp(in, p).isValid(), "ReadTimeStamp valid");
        require(devlink::ReadTimeStampFlag(in, p).time.isValid(), "ReadTimeStampFlag valid");
        require(devlink::ReadPackedTimeStamp(in, p).isValid(), "ReadPackedTimeStamp valid");
        const QString text = devlink::ReadCString(in, p);
        // The text from p cannot hold more characters than there are bytes from p on. For p past
        // the end, the limit is 0.
        require(text.size() <= std::max<qsizetype>(0, in.size() - p), "ReadCString within the buffer");
        require(!text.contains(QChar(0)), "ReadCString stops at 0");
    }
    const QString all = base::FromCp1253(in);
    require(all.size() == in.size(), "one character per byte");
    const QByteArray back = base::ToCp1253(all);
    require(back.size() == in.size(), "one byte per character");
    for (qsizetype i = 0; i < in.size(); ++i)
        require(back[i] == in[i] || (back[i] == '?' && all[i] == QChar(0xFFFD)), "code page round trip");
    for (int k = -1; k <= 3; ++k)
        require(devlink::AddressPart(all, k).size() <= all.size(), "AddressPart is a part");
    // The buffer holds 0 to 16 bytes, and write offsets start at -2 and -1, so the writers meet
    // negative and overrunning positions. The value 129 times a byte reaches 32895, beyond signed
    // 16 bits.
    QByteArray buffer(int(in.size() % 17), '\x7F');
    const qsizetype size = buffer.size();
    devlink::WriteCString(buffer, qsizetype(in.size() % 7) - 2, all);
    devlink::WriteU16(buffer, qsizetype(in.size() % 19) - 1, in.isEmpty() ? 0 : quint8(in[0]) * 129);
    require(buffer.size() == size, "writers never grow the buffer");
}

void frameLayer(QByteArrayView in) {
    // Caps the echoed payload at the input's first 300 bytes.
    EchoResponder responder(in.first(std::min<qsizetype>(in.size(), 300)).toByteArray());
    sim::FrameLayer layer(responder);
    layer.setFrameGapMs(0);
    if (in.size() > 3) {
        // The first four bytes choose the fault and its parameters. Bit 7 of the fourth byte
        // starts the responder in raw mode.
        layer.injectFault(quint8(in[0]), sim::Fault(quint8(in[1]) % 12), quint8(in[2]) % 4,
                          quint8(in[3]) % 15);
        responder.raw_ = quint8(in[3]) & 0x80;
    }
    // The input in chunks of varying sizes.
    qsizetype at = 0;
    int step = 1;
    while (at < in.size()) {
        const qsizetype take = std::min<qsizetype>(in.size() - at, step);
        const sim::FrameLayer::Output out = layer.receive(in.sliced(at, take));
        require(out.bytes.size() <= take * 300, "an answer per byte at most");
        // After a drop the layer is reset and fed the rest of the input, so recovery is exercised
        // too.
        if (out.drop)
            layer.reset();
        at += take;
        // Chunk sizes run 1, 4, 13, 6, 2, 7, 5, 16, and so on, covering every size from 1 to 17
        // except 8 before repeating.
        step = step * 3 % 17 + 1;
    }
    for (const QByteArray& frame : layer.frames())
        require(frame.size() == devlink::RequestSize && devlink::XorChecksum(frame) == 0,
                "only whole frames with a valid checksum reach the responder");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Empty input has no selector byte, and inputs over 4096 bytes are skipped.
    if (size == 0 || size > 4096)
        return 0;
    const QByteArrayView in(reinterpret_cast<const char*>(data), qsizetype(size));
    // The first byte becomes the selector and the rest the reply under test. The decoders and the
    // frame layer get the whole input.
    evaluation(in.sliced(1), data[0]);
    decoders(in);
    frameLayer(in);
    return 0;
}
