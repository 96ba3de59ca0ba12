// kandrelo_bench_screen settle|measure REFERENCE PROGRAM [ARGUMENT...]: the
// start-up as the user sees it, on the X display $DISPLAY (a bare server
// without a window manager). Starts PROGRAM with the environment and working
// directory it was given, watches the screen until the program's finished
// frame stands on it, then ends the program with SIGTERM and waits for it.
// Prints "name value" lines; times are steady-clock nanoseconds.
//
// The screen is watched through full-width strips (the menu bar and nine rows
// across the contents tree and the picture window), grabbed about once a
// millisecond with GetImage over the X connection itself: a whole-screen grab
// would take a core from the program measured.
//
// settle: waits until the strips have not changed for 1.5 s and writes them
// to REFERENCE; fails when the picture window's part of them is plain (no page).
// measure: the time of the first grab on which every strip equals REFERENCE,
// each different screen seen between the launch and that grab, and how long
// the program still changed the screen afterwards (watched for 0.5 s).
//
// KANDRELO_SCREEN_DUMP=FOLDER also writes the whole screen of every different
// state as a PPM file there; that grab takes time, so the figures then do not hold.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

constexpr long long kMs = 1000000;
constexpr long long kSettleNs = 1500 * kMs;
constexpr long long kAfterNs = 500 * kMs;
constexpr long long kGiveUpNs = 30000 * kMs;
// The page has scan noise and a map drawn on it; a window without it shows a handful of colours.
constexpr size_t kPageColours = 32;

struct Strip {
    int y;
    int height;
};

// The rows watched on a screen of the given height: the menu bar, then nine rows evenly spaced.
std::vector<Strip> StripsOf(int height)
{
    std::vector<Strip> strips{{5, 8}};
    for (int k = 1; k <= 9; ++k)
        strips.push_back({k * height / 10, 2});
    return strips;
}

// The part of a strip that lies on the picture window: the right half of the
// screen, between a quarter and nine tenths of its height.
bool OnPicture(const Strip& strip, int screenHeight)
{
    return strip.y >= screenHeight / 4 && strip.y <= screenHeight * 9 / 10;
}

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

struct FreeDeleter {
    void operator()(void* reply) const { std::free(reply); }
};
using ImageReply = std::unique_ptr<xcb_get_image_reply_t, FreeDeleter>;

// The watched strips of the screen. The requests for all strips go out
// together and their replies are read after, so that a grab costs one round
// trip to the server: each round trip costs two context switches, which on a
// virtual machine take about 0.1 ms. Each pixel's padding byte is cleared.
class Grabber {
public:
    Grabber(xcb_connection_t* connection, const xcb_screen_t& screen) :
        connection_(connection), root_(screen.root), width_(screen.width_in_pixels), height_(screen.height_in_pixels)
    {
        if (screen.root_depth != 24)
            throw std::runtime_error("the screen is not 24-bit colour");
        strips_ = StripsOf(height_);
        size_t pixels = 0;
        for (const Strip& strip : strips_)
            pixels += size_t(width_) * strip.height;
        pixels_.resize(pixels);
    }

    // Grabs every strip into Pixels().
    void Grab()
    {
        std::vector<xcb_get_image_cookie_t> cookies;
        for (const Strip& strip : strips_)
            cookies.push_back(Request(0, strip.y, width_, strip.height));
        size_t offset = 0;
        for (size_t i = 0; i < strips_.size(); ++i) {
            const size_t count = size_t(width_) * strips_[i].height;
            const ImageReply reply = Reply(cookies[i], count);
            const uint8_t* data = xcb_get_image_data(reply.get());
            std::memcpy(&pixels_[offset], data, count * 4);
            offset += count;
        }
        for (uint32_t& pixel : pixels_)
            pixel &= 0xffffffu;
    }

    const std::vector<uint32_t>& Pixels() const { return pixels_; }
    const std::vector<Strip>& Strips() const { return strips_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The index range of each strip in Pixels().
    std::pair<size_t, size_t> Range(size_t strip) const
    {
        size_t begin = 0;
        for (size_t i = 0; i < strip; ++i)
            begin += size_t(width_) * strips_[i].height;
        return {begin, begin + size_t(width_) * strips_[strip].height};
    }

    // Writes the whole screen as a PPM file, in bands that keep each reply small.
    void Dump(const std::string& path) const
    {
        std::ofstream file(path, std::ios::binary);
        file << "P6\n" << width_ << ' ' << height_ << "\n255\n";
        constexpr int kBand = 64;
        for (int y = 0; y < height_; y += kBand) {
            const int rows = std::min(kBand, height_ - y);
            const size_t count = size_t(width_) * rows;
            const ImageReply reply = Reply(Request(0, y, width_, rows), count);
            const uint8_t* data = xcb_get_image_data(reply.get());
            for (size_t p = 0; p < count; ++p) {
                const char rgb[3] = {char(data[4 * p + 2]), char(data[4 * p + 1]), char(data[4 * p])};
                file.write(rgb, 3);
            }
        }
    }

private:
    xcb_get_image_cookie_t Request(int x, int y, int width, int height) const
    {
        return xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(x), int16_t(y), uint16_t(width),
                             uint16_t(height), ~0u);
    }

    // The reply of a request for count pixels; throws unless they came as 32-bit pixels.
    ImageReply Reply(xcb_get_image_cookie_t cookie, size_t count) const
    {
        xcb_generic_error_t* error = nullptr;
        ImageReply reply(xcb_get_image_reply(connection_, cookie, &error));
        std::free(error);
        if (!reply || size_t(xcb_get_image_data_length(reply.get())) != count * 4)
            throw std::runtime_error("the screen could not be grabbed as 32-bit pixels");
        return reply;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    int width_;
    int height_;
    std::vector<Strip> strips_;
    std::vector<uint32_t> pixels_;
};

// The program measured: started at construction, ended with SIGTERM at Close().
class Program {
public:
    explicit Program(char** argv)
    {
        launched_ = NowNs();
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            execvp(argv[0], argv);
            std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
            _exit(127);
        }
    }
    ~Program()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    long long Launched() const { return launched_; }

    // Throws when the program has ended on its own.
    void CheckRunning()
    {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            throw std::runtime_error("the program ended before its page was on the screen");
        }
    }

    // Asks the program to end as the desktop does when the user logs out; its exit code, or -1
    // when it had to be killed after 10 s.
    int Close()
    {
        kill(pid_, SIGTERM);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) != pid_) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                ended_ = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    long long launched_ = 0;
    bool ended_ = false;
};

void Pause()
{
    std::this_thread::sleep_for(std::chrono::microseconds(900));
}

// The different pixel values of the strips' parts on the picture window, counted up to kPageColours.
size_t PageColours(const Grabber& grabber)
{
    std::set<uint32_t> colours;
    const std::vector<uint32_t>& pixels = grabber.Pixels();
    for (size_t i = 0; i < grabber.Strips().size() && colours.size() < kPageColours; ++i) {
        if (!OnPicture(grabber.Strips()[i], grabber.Height()))
            continue;
        const auto [begin, end] = grabber.Range(i);
        for (size_t p = begin; p < end && colours.size() < kPageColours; ++p) {
            const int x = int((p - begin) % size_t(grabber.Width()));
            if (x >= grabber.Width() / 2 && x < grabber.Width() - 32)
                colours.insert(pixels[p]);
        }
    }
    return colours.size();
}

// How many strips equal the reference, and whether all their parts on the picture window do.
struct Likeness {
    int strips = 0;
    bool page = true;
};

Likeness Compare(const Grabber& grabber, const std::vector<uint32_t>& reference)
{
    Likeness likeness;
    const std::vector<uint32_t>& pixels = grabber.Pixels();
    for (size_t i = 0; i < grabber.Strips().size(); ++i) {
        const auto [begin, end] = grabber.Range(i);
        if (std::equal(pixels.begin() + long(begin), pixels.begin() + long(end), reference.begin() + long(begin)))
            ++likeness.strips;
        else if (OnPicture(grabber.Strips()[i], grabber.Height()))
            likeness.page = false;
    }
    return likeness;
}

std::string DumpFolder()
{
    const char* folder = std::getenv("KANDRELO_SCREEN_DUMP");
    return folder ? folder : "";
}

int Settle(Grabber& grabber, const std::string& referencePath, char** program)
{
    grabber.Grab();
    std::vector<uint32_t> last = grabber.Pixels();
    Program viewer(program);
    long long changed = viewer.Launched();
    int states = 0;
    while (NowNs() - changed < kSettleNs) {
        if (NowNs() - viewer.Launched() > kGiveUpNs)
            throw std::runtime_error("the screen did not settle within 30 s");
        viewer.CheckRunning();
        Pause();
        grabber.Grab();
        if (grabber.Pixels() != last) {
            last = grabber.Pixels();
            changed = NowNs();
            ++states;
        }
    }
    const size_t colours = PageColours(grabber);
    std::printf("launched_ns %lld\nsettled_ns %lld\nstates %d\npage_colours %zu\nexit_code %d\n", viewer.Launched(),
                changed, states, colours, viewer.Close());
    if (!DumpFolder().empty())
        grabber.Dump(DumpFolder() + "/settled.ppm");
    if (colours < kPageColours)
        throw std::runtime_error("the picture window shows no page on the settled screen");
    std::ofstream file(referencePath, std::ios::binary);
    const int size[2] = {grabber.Width(), grabber.Height()};
    file.write(reinterpret_cast<const char*>(size), sizeof size);
    file.write(reinterpret_cast<const char*>(grabber.Pixels().data()), std::streamsize(grabber.Pixels().size() * 4));
    if (!file)
        throw std::runtime_error("cannot write the reference " + referencePath);
    return 0;
}

std::vector<uint32_t> ReadReference(const Grabber& grabber, const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    int size[2] = {0, 0};
    file.read(reinterpret_cast<char*>(size), sizeof size);
    if (!file || size[0] != grabber.Width() || size[1] != grabber.Height())
        throw std::runtime_error("the reference " + path + " is missing or from another screen size");
    std::vector<uint32_t> reference(grabber.Pixels().size());
    file.read(reinterpret_cast<char*>(reference.data()), std::streamsize(reference.size() * 4));
    if (!file)
        throw std::runtime_error("the reference " + path + " is cut short");
    return reference;
}

struct State {
    long long ns;
    Likeness likeness;
    size_t colours;
};

int Measure(Grabber& grabber, const std::string& referencePath, char** program)
{
    grabber.Grab();
    const std::vector<uint32_t> reference = ReadReference(grabber, referencePath);
    const std::string dump = DumpFolder();
    std::vector<uint32_t> last = grabber.Pixels();
    std::vector<State> states;
    long long grabs = 0;
    long long grabbing = 0;
    Program viewer(program);
    long long onScreen = 0;
    long long changed = viewer.Launched();
    int changesAfter = 0;
    while (!onScreen || NowNs() - changed < kAfterNs) {
        if (NowNs() - viewer.Launched() > kGiveUpNs)
            throw std::runtime_error("the settled screen did not come back within 30 s");
        try {
            viewer.CheckRunning();
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(std::string(error.what()) + " (" + std::to_string(grabs) + " grabs of " +
                                     std::to_string(grabs ? grabbing / grabs / 1000 : 0) + " us)");
        }
        Pause();
        const long long grabbed = NowNs();
        grabber.Grab();
        grabbing += NowNs() - grabbed;
        ++grabs;
        if (grabber.Pixels() == last)
            continue;
        last = grabber.Pixels();
        changed = grabbed;
        if (onScreen) {
            ++changesAfter;
            continue;
        }
        const Likeness likeness = Compare(grabber, reference);
        if (likeness.strips == int(grabber.Strips().size()))
            onScreen = grabbed;
        else
            states.push_back({grabbed, likeness, PageColours(grabber)});
        if (!dump.empty())
            grabber.Dump(dump + "/state" + std::to_string(states.size() + (onScreen ? 1 : 0)) + ".ppm");
    }
    std::printf("launched_ns %lld\non_screen_ns %lld\nlast_change_ns %lld\nchanges_after %d\nstates_before %zu\n",
                viewer.Launched(), onScreen, changed, changesAfter, states.size());
    for (size_t i = 0; i < states.size(); ++i)
        std::printf("state%zu_ns %lld\nstate%zu_strips_matching %d\nstate%zu_page_matching %d\nstate%zu_page_colours %zu\n",
                    i + 1, states[i].ns, i + 1, states[i].likeness.strips, i + 1, states[i].likeness.page ? 1 : 0,
                    i + 1, states[i].colours);
    std::printf("strips %zu\ngrabs %lld\ngrab_ns %lld\nexit_code %d\n", grabber.Strips().size(), grabs,
                grabs ? grabbing / grabs : 0, viewer.Close());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || (std::strcmp(argv[1], "settle") != 0 && std::strcmp(argv[1], "measure") != 0)) {
        std::fprintf(stderr, "usage: kandrelo_bench_screen settle|measure REFERENCE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get())) {
        std::fprintf(stderr, "kandrelo_bench_screen: cannot open the display %s\n", std::getenv("DISPLAY"));
        return 1;
    }
    // The program measured gets no share of this connection.
    fcntl(xcb_get_file_descriptor(connection.get()), F_SETFD, FD_CLOEXEC);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    try {
        if (!screens.rem)
            throw std::runtime_error("the display has no such screen");
        Grabber grabber(connection.get(), *screens.data);
        if (std::strcmp(argv[1], "settle") == 0)
            return Settle(grabber, argv[2], argv + 3);
        return Measure(grabber, argv[2], argv + 3);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kandrelo_bench_screen: %s\n", error.what());
        return 1;
    }
}
