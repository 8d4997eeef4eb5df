/*
 * Renders the keyer's events into numbered 16-bit mono WAV files, optionally with an MP3 and a
 * text file beside each. Run hooks the renderer into the keyer and plays it; each event comes back
 * through OnKeyerEvent, which turns it into samples that WriteAudio passes to the open part. The
 * part file queues pieces of memory and writes them in large blocks, so tones and silences need no
 * copy. Parts are opened by the first sound and closed at a cut, at the end or when play stops.
 * The first failure stays in renderResult and blocks further audio.
 */
#include "training/Wavrender.h"

#include "core/Flanguage.h"
#include "core/Morseutl.h"
#include "training/Fileutl.h"
#include "training/Lameenc.h"
#include "waitwin/WaitProgress.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/uio.h>

namespace {

// Trailing text is ignored, so "12 min" gives 12. Text without a leading number, or a number
// beyond long long, throws inside stoll and gives the fallback; other values are held to the int
// range.
int NumberOr(const std::string &text, int fallback)
{
    try {
        std::size_t used = 0;
        const long long v = std::stoll(text, &used);
        if (used == 0)
            return fallback;
        return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    } catch (const std::exception &) {
        return fallback;
    }
}

bool FileExists(const std::string &path)
{
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // absent.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// A recording made at another rate than the file's would play at the wrong
// pitch and length: resample it linearly.
std::vector<std::int16_t> Resample(const TVoiceClip &clip, int rate)
{
    const int count = clip.monoBytes / 2;
    std::vector<std::int16_t> in(static_cast<std::size_t>(count));
    // Samples are assembled low byte first, whatever the byte order or alignment of the clip's
    // memory.
    for (int i = 0; i < count; ++i)
        in[i] = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(clip.monoData[2 * i] | (clip.monoData[2 * i + 1] << 8)));
    if (clip.sampleRate <= 0 || clip.sampleRate == rate || count == 0)
        return in;
    // The product is taken in 64 bits, since samples times rate soon exceeds an int. 11025 samples
    // at 11025 Hz become 44100 at 44100 Hz.
    const std::int64_t outCount = static_cast<std::int64_t>(count) * rate / clip.sampleRate;
    std::vector<std::int16_t> out(static_cast<std::size_t>(std::max<std::int64_t>(outCount, 0)));
    const double ratio = static_cast<double>(clip.sampleRate) / rate;
    for (std::int64_t i = 0; i < outCount; ++i) {
        // Position of the output sample in the input. With a ratio of 0.25, output 5 lies at 1.25:
        // three quarters of input 1 plus one quarter of input 2. Past the last input sample its
        // value is held.
        const double pos = static_cast<double>(i) * ratio;
        const auto k = static_cast<std::int64_t>(pos);
        const double frac = pos - static_cast<double>(k);
        const double a = in[k];
        const double b = k + 1 < count ? in[k + 1] : a;
        out[i] = static_cast<std::int16_t>(a + (b - a) * frac);
    }
    return out;
}

} // namespace

int CutMinutesValue(const std::string &text)
{
    // Unreadable text gives 2 minutes, while "0" is a number and is raised to 1.
    return std::clamp(NumberOr(text, 2), 1, 1000);
}

int CutCountValue(const std::string &text)
{
    return std::clamp(NumberOr(text, 1), 1, 1000);
}

TWavEstimate EstimateWav(std::int64_t runningMs, int sampleRate, bool cutFile, int cutMinutes, bool cutEqual,
                         int cutCount, bool leadSilence)
{
    TWavEstimate e;
    // Whole seconds only: 1999 ms counts as 1 s, and the sizes below follow from that.
    e.totalSeconds = static_cast<unsigned>(std::max<std::int64_t>(runningMs, 0) / 1000);
    const std::int64_t rate = std::max(sampleRate, 0);
    e.totalBytes = static_cast<std::int64_t>(e.totalSeconds) * rate * 2;
    FormatDuration(static_cast<int>(e.totalSeconds), e.totalDurationText);
    FormatMegabytes(e.totalSizeText, e.totalBytes);
    unsigned count = 1;
    if (cutFile) {
        const unsigned s = static_cast<unsigned>(std::clamp(cutMinutes, 1, 1000)) * 60;
        // Rounds up: 125 s cut at 1 minute gives 2 full parts and a rest, so 3. A duration of 0
        // gives 0 here and is raised to 1 below.
        count = e.totalSeconds / s + (e.totalSeconds % s != 0 ? 1 : 0);
    } else if (cutEqual) {
        count = static_cast<unsigned>(std::clamp(cutCount, 1, 1000));
    }
    e.fileCount = count == 0 ? 1 : count;
    // The parts share the time evenly even when cut by minutes: 125 s in 3 parts gives 41 s each,
    // not 60, 60 and 5. The remainder of the division is not in partSeconds.
    e.partSeconds = e.totalSeconds / e.fileCount;
    e.partMs = e.partSeconds * 1000;
    FormatDuration(static_cast<int>(e.partSeconds), e.partDurationText);
    const std::int64_t partBytes = e.totalBytes / e.fileCount;
    FormatMegabytes(e.partSizeText, partBytes);
    // The lead silence counts towards the size limit of a part but not towards the sizes shown.
    const std::int64_t leadBytes = leadSilence ? rate * 2 * kWavLeadSilenceMs / 1000 : 0;
    e.partTooLarge = static_cast<std::uint64_t>(partBytes + leadBytes) > kMaxWavDataBytes;
    return e;
}

namespace {

// One system call takes at most this many pieces.
constexpr std::size_t kMaxPiecesPerWrite = 1024;
// Silences are pieces of this block.
constexpr std::size_t kZeroBlockBytes = 64 * 1024;
// Static storage, so queued pieces may point here for as long as they wait.
const char zeroBlock[kZeroBlockBytes] = {};

} // namespace

// Writes out what is queued. The real data size is put into the header by Close, not here.
TWavPartFile::~TWavPartFile()
{
    if (file != nullptr) {
        WritePending(true);
        std::fclose(file);
    }
}

// False can also mean that the file exists but its header failed; it is then still open, and the
// caller tells the cases apart with IsOpen and closes it.
bool TWavPartFile::Open(const std::string &path, int rate)
{
    if (file != nullptr)
        return false;
    file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    sampleRate = rate;
    dataBytes = 0;
    failed = false;
    pending.clear();
    pendingBytes = 0;
    copies.clear();
    WavHdr header;
    // A provisional size; Close writes the real one. The header is flushed,
    // so the data that follows goes to the file's descriptor at byte 44.
    if (WavHdrInit(header, 1000, 1, 2, rate) != 0 || WavHdrWrite(header, file) != 1)
        failed = true;
    fileBytes = sizeof header;
    return !failed;
}

// Keeps the pointer, not the bytes: the memory must stay valid and unchanged until the piece is
// written. Writing starts once a block is full or the pieces would fill one system call.
bool TWavPartFile::Queue(const char *data, std::uint64_t byteCount, bool copied)
{
    pending.push_back({data, static_cast<std::size_t>(byteCount), copied});
    pendingBytes += byteCount;
    if (pendingBytes >= kWavWriteBlockBytes || pending.size() >= kMaxPiecesPerWrite)
        return WritePending(false);
    return true;
}

bool TWavPartFile::WritePending(bool all)
{
    if (failed)
        return false;
    // Rounds the end of the queued data down to a block boundary of the file, so that writes end
    // on boundaries. For a block of B bytes with 44 in the file and B queued, B - 44 bytes go out
    // and 44 stay queued.
    const std::uint64_t blockEnd = (fileBytes + pendingBytes) / kWavWriteBlockBytes * kWavWriteBlockBytes;
    std::uint64_t left = blockEnd > fileBytes ? blockEnd - fileBytes : 0;
    // Tiny pieces that reach no boundary are written as they are.
    if (all || (left == 0 && pending.size() >= kMaxPiecesPerWrite))
        left = pendingBytes;
    // Writes past the stdio buffer straight to the descriptor, which is why nothing may be left in
    // that buffer at this point.
    const int fd = fileno(file);
    iovec vec[kMaxPiecesPerWrite];
    while (left > 0) {
        int count = 0;
        std::uint64_t batch = 0;
        for (const Piece &p : pending) {
            if (count == static_cast<int>(kMaxPiecesPerWrite) || batch == left)
                break;
            // The last piece of a batch may be cut so that the batch ends exactly at the boundary;
            // its rest stays queued.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(p.size, left - batch));
            vec[count++] = {const_cast<char *>(p.data), n};
            batch += n;
        }
        const ssize_t written = ::writev(fd, vec, count);
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 is a failure too, otherwise the loop would not end. The flag is lasting:
        // later writes are refused until the next Open.
        if (written <= 0) {
            failed = true;
            return false;
        }
        // Done pieces go, with their copies; a piece written in part keeps
        // its rest.
        auto done = static_cast<std::uint64_t>(written);
        left -= done;
        pendingBytes -= done;
        fileBytes += done;
        // If 120 bytes of pieces of 100 and 50 were written, the first piece goes and the second
        // moves on by 20 and keeps 30.
        while (done > 0) {
            Piece &p = pending.front();
            if (done < p.size) {
                p.data += done;
                p.size -= static_cast<std::size_t>(done);
                break;
            }
            done -= p.size;
            // Copies are queued in the same order as their pieces, so the front copy belongs to
            // this piece. The container must not move its elements when it grows or shrinks at the
            // ends, since the pieces point into them.
            if (p.copied)
                copies.pop_front();
            pending.pop_front();
        }
    }
    return true;
}

// For data that does not outlive the call. The bytes count towards dataBytes when queued, so the
// room check covers what is still waiting.
bool TWavPartFile::Write(const void *data, std::uint64_t byteCount)
{
    if (file == nullptr || failed || !HasRoom(byteCount))
        return false;
    if (byteCount == 0)
        return true;
    copies.emplace_back(static_cast<const char *>(data), static_cast<std::size_t>(byteCount));
    dataBytes += byteCount;
    return Queue(copies.back().data(), byteCount, true);
}

// Queues the caller's memory without a copy; it must outlive the part or at least the write. The
// cached tones are passed this way.
bool TWavPartFile::WriteKept(const void *data, std::uint64_t byteCount)
{
    if (file == nullptr || failed || !HasRoom(byteCount))
        return false;
    if (byteCount == 0)
        return true;
    dataBytes += byteCount;
    return Queue(static_cast<const char *>(data), byteCount, false);
}

bool TWavPartFile::WriteSilence(int durationMs)
{
    const std::uint64_t bytes = WavDurationBytes(durationMs, 1);
    if (file == nullptr || failed || !HasRoom(bytes))
        return false;
    dataBytes += bytes;
    // 150000 bytes become pieces of 65536, 65536 and 18928, all pointing at the same zeros.
    for (std::uint64_t left = bytes; left > 0;) {
        const std::uint64_t n = std::min<std::uint64_t>(left, kZeroBlockBytes);
        if (!Queue(zeroBlock, n, false))
            return false;
        left -= n;
    }
    return true;
}

bool TWavPartFile::Close()
{
    if (file == nullptr)
        return !failed;
    // The result needs no check here: a failure is held in failed and returned at the end.
    WritePending(true);
    WavHdr header;
    if (WavHdrInit(header, dataBytes, 1, 2, sampleRate) != 0 || WavHdrWrite(header, file) != 1)
        failed = true;
    // Buffered header bytes may reach the disk only now, so a failing fclose counts as a failed
    // file.
    if (std::fclose(file) != 0)
        failed = true;
    file = nullptr;
    pending.clear();
    pendingBytes = 0;
    copies.clear();
    return !failed;
}

// The renderer is attached only while Run plays; at other times events pass without effect.
int TCWKeyerWav::OnKeyerEvent(TCWEvent *event)
{
    return render != nullptr ? render->OnKeyerEvent(event) : 0;
}

TWavRender::TWavRender(IWavRenderHost &host_, IWaitProgress *wait_, TWavRenderOptions options_)
    : host(host_), wait(wait_), options(std::move(options_))
{
    if (options.fileCount == 0)
        options.fileCount = 1;
}

TWavRender::~TWavRender()
{
    // The open part points into the tones, which go before it.
    if (partFile.IsOpen())
        partFile.Close();
}

// Part 2 of "song.wav" is "song_002.wav". Numbers start at 1, and above 999 the suffix simply gets
// longer.
std::string TWavRender::PartPath(unsigned number) const
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03u", number);
    return StripFileExt(options.fileName) + suffix + ".wav";
}

int TWavRender::Run(TCWKeyerWav &keyer)
{
    const TCWContext *ctx = keyer.context;
    // Own copy of the text: the cut positions index into it, and the text files are taken from it.
    source.assign(ctx->text != nullptr ? ctx->text : "", static_cast<std::size_t>(std::max(ctx->length, 0)));
    partIndex = 0;
    renderResult = 0;
    partElapsedMs = 0;
    charsKeyed = 0;
    partStartChar = 0;
    lastBoundary = 0;
    macroDepth = 0;
    files.clear();
    keyer.render = this;
    keyer.Play();
    keyer.render = nullptr;
    // Stopped part-way: the open part gets its real size and is kept as it
    // is, without MP3 or text.
    if (partFile.IsOpen()) {
        if (partFile.Close())
            KeepFile(partPath);
        else
            Fail(partPath);
    }
    // A failure takes precedence over a cancel, which gives -2.
    if (renderResult != 0)
        return renderResult;
    return WaitCancelled(wait) ? -2 : 0;
}

// Returns 0 to go on, -2 after a cancel, or the stored failure. The cancel is tested before the
// event does anything, so a cancelled render opens no further part.
int TWavRender::OnKeyerEvent(TCWEvent *event)
{
    if (WaitCancelled(wait))
        return -2;
    const int kind = event->kind;
    const bool audio =
        kind == ceDit || kind == ceDah || kind == ceSilence || kind == ceSayLetter || kind == ceSayIntlLetter;
    // Opening waits for the first sound, so a cut with nothing audible after it leaves no empty
    // extra file.
    if (audio && !partFile.IsOpen() && OpenPart() != 0)
        return renderResult;

    switch (kind) {
    case ceDit:
    case ceDah: {
        const std::string *tone = Tone(event->value);
        // The cached tone outlives the part, so it is queued without a copy.
        if (tone == nullptr || !WriteAudio(tone->data(), tone->size(), 0, true))
            break;
        partElapsedMs += static_cast<unsigned>(std::max(event->value, 0));
        break;
    }
    case ceSilence: {
        if (!WriteAudio(nullptr, WavDurationBytes(event->value, 1), event->value))
            break;
        partElapsedMs += static_cast<unsigned>(std::max(event->value, 0));
        break;
    }
    case ceSayLetter:
    case ceSayIntlLetter: {
        auto ch = static_cast<unsigned char>(event->value);
        // International letters below 0x80 are looked up as capitals; higher codes are passed
        // unchanged.
        if (kind == ceSayIntlLetter && ch < 0x80)
            ch = static_cast<unsigned char>(std::toupper(ch));
        const TVoiceClip clip = host.VoiceClip(ch);
        if (clip.monoData == nullptr || clip.monoBytes < 2)
            break;
        // The samples die with this block, so WriteAudio is called without its kept flag and the
        // part takes a copy.
        const std::vector<std::int16_t> samples = Resample(clip, options.sampleRate);
        if (!WriteAudio(samples.data(), samples.size() * 2))
            break;
        partElapsedMs += static_cast<unsigned>(std::max(clip.durationMs, 0));
        break;
    }
    case ceMacroBegin:
        ++macroDepth;
        break;
    case ceMacroEnd:
        macroDepth = std::max(macroDepth - 1, 0);
        break;
    case cePosition: {
        // Positions inside a macro count in the macro's own text.
        if (macroDepth > 0)
            break;
        // Progress moves by the difference to the furthest position so far; a repeated or smaller
        // position adds nothing.
        const int boundary = std::clamp(event->value, 0, static_cast<int>(source.size()));
        if (wait && boundary > lastBoundary)
            wait->StepProgress(boundary - lastBoundary);
        lastBoundary = std::max(lastBoundary, boundary);
        ++charsKeyed;
        // Cuts fall on text positions, so no character is split, and a part may run somewhat over
        // partMs. The last planned part is not cut by time and takes the rest: of 3 parts at 41000
        // ms, the third gets whatever the first two left.
        if (partIndex + 1 < options.fileCount && partElapsedMs > options.partMs && partFile.IsOpen()) {
            if (ClosePart(lastBoundary, false) != 0)
                return renderResult;
            partStartChar = lastBoundary;
            partElapsedMs = 0;
            ++partIndex;
        }
        break;
    }
    case ceEnd:
        // A macro's expansion ends its own little text, not ours.
        if (macroDepth > 0)
            break;
        if (partFile.IsOpen())
            ClosePart(static_cast<int>(source.size()), true);
        partIndex = 0;
        break;
    default:
        break;
    }
    if (wait)
        wait->Pump();
    return renderResult;
}

// silenceMs is used only when data is null; bytes must be the matching size, since the room check
// relies on it. False means that nothing was queued for this event or that the write failed.
bool TWavRender::WriteAudio(const void *data, std::uint64_t bytes, int silenceMs, bool kept)
{
    if (renderResult != 0 || !partFile.IsOpen())
        return false;
    if (!partFile.HasRoom(bytes, options.maxPartDataBytes)) {
        // The part would outgrow what its header can say: it ends here and
        // the next one takes over.
        if (ClosePart(lastBoundary, false) != 0)
            return false;
        // The new part's text starts where the old one's ended, so the text files join without gap
        // or overlap. Such a cut is not in the planned count, so partIndex can pass fileCount.
        partStartChar = lastBoundary;
        partElapsedMs = 0;
        ++partIndex;
        if (OpenPart() != 0)
            return false;
        // If even a fresh part has no room, this one sound exceeds a whole part, and opening more
        // parts would not help.
        if (!partFile.HasRoom(bytes, options.maxPartDataBytes)) {
            Fail(partPath);
            return false;
        }
    }
    const bool ok = data == nullptr ? partFile.WriteSilence(silenceMs)
                    : kept          ? partFile.WriteKept(data, bytes)
                                    : partFile.Write(data, bytes);
    if (!ok)
        Fail(partPath);
    return ok;
}

// The cache is keyed by duration alone, since the frequency is the same for the whole render. The
// pointers handed out stay in use by queued pieces, so entries must not be removed or changed
// while a part is open.
const std::string *TWavRender::Tone(int durationMs)
{
    auto it = tones.find(durationMs);
    if (it != tones.end())
        return &it->second;
    // Every tone of one length is the same: generated once, then copied.
    char *buffer = nullptr;
    std::size_t size = 0;
    FILE *memory = open_memstream(&buffer, &size);
    if (memory == nullptr)
        return nullptr;
    const int written = WavGenSin(durationMs, memory, toneRampMode, 1, options.toneHz);
    // The memory stream's buffer and size are valid once it is closed, so the samples are taken
    // after this; the buffer then belongs to us and is freed on all paths below.
    const bool closed = std::fclose(memory) == 0;
    std::string samples;
    if (buffer != nullptr && written >= 0 && closed)
        samples.assign(buffer, size);
    std::free(buffer);
    if (written < 0 || !closed) {
        Fail(partPath);
        return nullptr;
    }
    return &tones.emplace(durationMs, std::move(samples)).first->second;
}

int TWavRender::OpenPart()
{
    partPath = PartPath(partIndex + 1);
    if (PathTooLong(partPath)) {
        Fail(partPath);
        return renderResult;
    }
    if (wait) {
        wait->AddLine(FormatMsg("%s (%d)", host.MsgText("00015"), partIndex + 1));
        wait->Pump();
    }
    // One question for every file this part would replace.
    std::vector<std::string> replaced = {partPath};
    if (options.mp3Conv)
        replaced.push_back(ChangeFileExt(partPath, ".mp3"));
    if (options.saveText && options.fileCount > 1)
        replaced.push_back(ChangeFileExt(partPath, ".txt"));
    for (const std::string &path : replaced) {
        if (FileExists(path)) {
            if (!host.AskYesNo(FormatMsg(host.MsgText("00013"), path))) {
                // A refusal stops the render with -3 but shows no error message, as the user
                // decided it.
                renderResult = -3;
                return renderResult;
            }
            break;
        }
    }
    if (!partFile.Open(partPath, options.sampleRate)) {
        // Read before Fail: a file that was created but got no good header is on the disk, so it
        // is closed and listed with the others.
        const bool created = partFile.IsOpen();
        Fail(partPath);
        if (created) {
            partFile.Close();
            KeepFile(partPath);
        }
        return renderResult;
    }
    if (options.leadSilence && !partFile.WriteSilence(kWavLeadSilenceMs)) {
        Fail(partPath);
        return renderResult;
    }
    if (wait) {
        // The range is set for each part, so the characters already sent are stepped over again.
        wait->SetProgressRange(static_cast<std::int64_t>(source.size()));
        wait->StepProgress(lastBoundary);
    }
    return 0;
}

// cutAt is the end of this part's text, exclusive. The order matters: the WAV must be complete on
// the disk before it is converted.
int TWavRender::ClosePart(int cutAt, bool atEnd)
{
    if (!partFile.IsOpen())
        return renderResult;
    if (!partFile.Close()) {
        Fail(partPath);
        // A damaged WAV is listed too, because it exists on the disk; MP3 and text are skipped.
        KeepFile(partPath);
        return renderResult;
    }
    KeepFile(partPath);
    if (options.mp3Conv && renderResult == 0 && !WaitCancelled(wait) && !lameFailed)
        ConvertPart();
    if (options.saveText && options.fileCount > 1) {
        const std::string textPath = ChangeFileExt(partPath, ".txt");
        if (!WriteText(textPath, partStartChar, cutAt)) {
            host.ShowMessage(FormatMsg("%s %s", host.MsgText("00016"), textPath));
            // Between parts a failed text file stops the render. At the end the audio is complete,
            // so the user gets the message but the result is unchanged.
            if (!atEnd)
                renderResult = -3;
        } else {
            KeepFile(textPath);
        }
    }
    return renderResult;
}

// Failures here set lameFailed and leave renderResult alone, so the render goes on with WAV files
// only.
void TWavRender::ConvertPart()
{
    if (wait)
        wait->AddLine(host.MsgText("00017"));
    auto report = [this](const std::string &text) { host.ShowMessage(text); };
    if (LameLoad(report, options.lameLoader) != 0) {
        lameFailed = true;
        return;
    }
    const std::string mp3Path = ChangeFileExt(partPath, ".mp3");
    const int result = WavToMp3(partPath, options.sampleRate, wait, report);
    LameUnload();
    if (result != 0) {
        // The WAV stays; later parts keep theirs without asking again.
        lameFailed = true;
        return;
    }
    KeepFile(mp3Path);
    // Only an MP3 of the whole part replaces its WAV.
    if (options.delWav && !WaitCancelled(wait) && FileExists(mp3Path)) {
        // If the WAV cannot be deleted, it stays in the list beside its MP3; otherwise the list
        // names the MP3 alone.
        if (std::remove(partPath.c_str()) != 0)
            host.ShowMessage(FormatMsg(host.MsgText("00018"), partPath));
        else
            files.erase(std::remove(files.begin(), files.end(), partPath), files.end());
    }
}

bool TWavRender::WriteText(const std::string &path, int from, int to)
{
    from = std::clamp(from, 0, static_cast<int>(source.size()));
    // Held to at least from, so the length cannot be negative: from 120 to 100 writes an empty
    // file.
    to = std::clamp(to, from, static_cast<int>(source.size()));
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const std::size_t n = static_cast<std::size_t>(to - from);
    bool ok = n == 0 || std::fwrite(source.data() + from, 1, n, f) == n;
    // A full disk may show up only when the buffer is flushed here.
    if (std::fclose(f) != 0)
        ok = false;
    return ok;
}

// A path can be reported more than once, for instance by a later part that reuses a number; the
// list holds it once, in order of first report.
void TWavRender::KeepFile(const std::string &path)
{
    if (std::find(files.begin(), files.end(), path) == files.end())
        files.push_back(path);
}

// Only the first failure shows a message, so errors that follow from it do not bring up more
// boxes.
void TWavRender::Fail(const std::string &path)
{
    if (renderResult == 0)
        host.ShowMessage(FormatMsg("%s %s", host.MsgText("00016"), path));
    renderResult = -3;
}
