/*
 * Renders one texture tile for the command line and writes it as PNG or raw bytes to a file or
 * standard output. runRenderCommand has the arguments checked in full before it renders, so a bad
 * option costs no rendering and touches no output. parseArguments turns the words into a
 * RenderRequest or into one line of error text. The tile's premultiplied bytes then go out
 * unchanged or pass through encodePng first. A file is replaced as a whole, while standard output
 * may already have received part of the data when a write fails.
 */
#include "Render/RenderCommand.h"

#include "Files/AtomicFile.h"
#include "Support/ErrorOr.h"
#include "Support/PrintableText.h"
#include "Texture/TextureRenderer.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace leafshade {

namespace {

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitBadInput = 2;

// Also put in parentheses inside error messages, so it has to stay a single line.
constexpr char const* usage =
    "usage: leafshade render --preset ID --scale S [--seed N] [--format png|rgba] --output FILE|-";

// The newline right after the opening parenthesis leaves a blank line below the usage line. The
// text stops at "Presets:" because runRenderCommand prints the list itself.
constexpr char const* helpText = R"(
Renders one texture tile, exactly as the overlay draws it, to a file. Needs no
display and no running Leafshade.

Options:
  --preset ID        the preset to render (listed below)
  --scale S          the display scale the tile is for, a number above 0: the
                     tile is 256 points on a side, so 256 x S pixels, rounded
                     (1 for an ordinary screen, 2 for a HiDPI one, 1.5 ...)
  --seed N           an unsigned 64-bit seed in place of the preset's own
  --format png|rgba  png (the default): a PNG image in sRGB with straight
                     alpha; rgba: the raw premultiplied RGBA bytes, row by row
  --output FILE|-    where to write; - is standard output. A name whose
                     extension names another format (x.jpg, x.png with
                     --format rgba) is refused
  -h, --help         show this help

Exit status: 0 when written; 2 for an argument that is not understood or an
output that cannot be written; 1 when the tile cannot be encoded.

Presets:)";

enum class OutputFormat {
    png,
    rgba,
};

// parseArguments returns one only after each field has passed its check, so the scale of 0 it
// starts with never reaches the renderer.
struct RenderRequest {
    TexturePreset preset;
    double scale{};
    std::optional<uint64_t> seed;
    OutputFormat format{OutputFormat::png};
    std::string output;
};

// An argument quoted for a one-line message: control characters would break
// the line (or the terminal), so they are shown as '?'.
std::string quotedForMessage(std::string_view text) {
    return "\"" + escapedControlCharacters(text) + "\"";
}

// from_chars ignores the locale and skips no leading space, and the end check demands that the
// whole text was used: "1.5" passes, while "1,5" and "2x" are refused. It does accept "inf" and
// "nan", hence the test for a finite value.
std::optional<double> parseScale(std::string_view text) {
    double value{};
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || !(value > 0.0))
        return std::nullopt;
    return value;
}

// An unsigned target accepts no minus sign, so "-1" is refused instead of wrapping around.
// 18446744073709551615 is the largest seed; one more is reported as out of range. "0x10" stops at
// the x and fails the end check.
std::optional<uint64_t> parseSeed(std::string_view text) {
    uint64_t value{};
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string knownPresets() {
    std::string list;
    for (auto const& preset : TexturePreset::allCases())
        list += (list.empty() ? "" : ", ") + preset.id + " (" + preset.displayName + ")";
    return list;
}

struct NamedFormat {
    // What the extension calls for; none for an image format this command
    // does not write, which then mismatches either.
    std::optional<OutputFormat> format;
    // Carries its own article because it lands in the middle of a sentence: the output "x.jpg"
    // names a JPG file.
    std::string description;
};

// The format a file name's extension promises, when it names one. A name
// that promises JPEG must not silently receive PNG bytes.
std::optional<NamedFormat> formatNamedBy(std::string_view path) {
    // Only the last path component counts, so the dot in "out.d/tile" is not taken for an
    // extension.
    auto const slash = path.rfind('/');
    auto const name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto const dot = name.rfind('.');
    // A leading dot marks a hidden file, so ".png" has no extension. "-" has no dot and passes
    // through here too.
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    std::string extension;
    for (char c : name.substr(dot + 1))
        extension += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension == "png")
        return NamedFormat{OutputFormat::png, "a PNG file"};
    if (extension == "rgba" || extension == "raw")
        return NamedFormat{OutputFormat::rgba, "raw RGBA bytes"};
    // Entries must be lowercase ASCII letters only: they are compared with the lowercased
    // extension, and the uppercasing below would turn a digit into a control character.
    static constexpr std::string_view otherImages[] = {"jpg",  "jpeg", "webp", "gif", "bmp", "tif",
                                                       "tiff", "ppm",  "pgm",  "pbm", "ico", "svg",
                                                       "avif", "heic", "jxl",  "tga", "xpm", "xbm"};
    for (auto other : otherImages) {
        if (extension == other) {
            std::string upper;
            for (char c : extension)
                upper += static_cast<char>(c - 'a' + 'A');
            return NamedFormat{std::nullopt, "a " + upper + " file"};
        }
    }
    // An unlisted extension, as in "tile.bin", promises nothing and goes with either format.
    return std::nullopt;
}

// Reads the options; a failure is the one line to show.
ErrorOr<RenderRequest> parseArguments(std::vector<std::string> const& arguments) {
    std::optional<std::string> preset, scale, seed, format, output;
    struct Option {
        std::string_view name;
        std::optional<std::string>* value;
    };
    // Each entry points at the local that receives its value. The same table serves the lookup and
    // the check for missing options, so a new option is required unless that check exempts it.
    Option const options[] = {
        {"--preset", &preset}, {"--scale", &scale},   {"--seed", &seed},
        {"--format", &format}, {"--output", &output},
    };

    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        std::optional<std::string> inlineValue;
        // Splits "--scale=2" at the first equals sign, so "--output=a=b.png" still yields the name
        // "a=b.png". "--output=" counts as given, with an empty value that is refused further
        // down.
        if (auto const equals = argument.find('=');
            argument.starts_with("--") && equals != std::string_view::npos) {
            inlineValue = std::string(argument.substr(equals + 1));
            argument = argument.substr(0, equals);
        }
        auto const* option =
            std::find_if(std::begin(options), std::end(options),
                         [&](Option const& candidate) { return candidate.name == argument; });
        // "-h" or "--help" next to other arguments ends up here as well, since help is recognized
        // only when it stands alone.
        if (option == std::end(options))
            return Error::withMessage("unknown argument " + quotedForMessage(arguments[i]) + " (" + usage +
                                      ")");
        if (option->value->has_value())
            return Error::withMessage(std::string(option->name) + " is given more than once");
        if (inlineValue) {
            *option->value = *inlineValue;
        } else {
            // The next word is taken whatever it looks like, which lets "--output -" work; it also
            // means "--output --seed" names a file "--seed".
            if (i + 1 >= arguments.size())
                return Error::withMessage(std::string(option->name) + " needs a value");
            *option->value = arguments[++i];
        }
    }

    for (auto const& [name, value] : options) {
        // Once this loop has passed, preset, scale and output hold values and may be dereferenced
        // without a further check.
        if (!value->has_value() && name != "--seed" && name != "--format")
            return Error::withMessage("missing " + std::string(name) + " (" + usage + ")");
    }

    RenderRequest request;
    auto found = TexturePreset::fromRawValue(*preset);
    if (!found)
        return Error::withMessage("unknown preset " + quotedForMessage(*preset) +
                                  " (known presets: " + knownPresets() + ")");
    request.preset = std::move(*found);

    auto const scaleValue = parseScale(*scale);
    if (!scaleValue)
        return Error::withMessage("scale " + quotedForMessage(*scale) + " is not a finite number above 0");
    // Checked before rendering, so an oversized tile is never requested. encodePng also relies on
    // this bound when it narrows the size to int.
    if (int64_t const size = TextureRenderer::tileSize(*scaleValue);
        size > TextureRenderer::maximumTileSize) {
        return Error::withMessage("scale " + quotedForMessage(*scale) + " would make a tile of " +
                                  std::to_string(size) + " pixels on a side; the largest is " +
                                  std::to_string(TextureRenderer::maximumTileSize));
    }
    request.scale = *scaleValue;

    if (seed) {
        request.seed = parseSeed(*seed);
        // An unreadable seed leaves the field empty, which would otherwise look the same as no
        // seed given and quietly render the preset's own.
        if (!request.seed)
            return Error::withMessage("seed " + quotedForMessage(*seed) +
                                      " is not an unsigned 64-bit integer");
    }

    // Compared exactly, so "PNG" is refused. Without the option the request keeps its default,
    // png.
    if (format && *format == "rgba")
        request.format = OutputFormat::rgba;
    else if (format && *format != "png")
        return Error::withMessage("unknown format " + quotedForMessage(*format) + " (use png or rgba)");

    if (output->empty())
        return Error::withMessage("the output path is empty (use - for standard output)");
    // Has to follow the format choice. "tile.rgba" without --format is refused, because the format
    // is then png; the hint in the message covers that case.
    if (auto const named = formatNamedBy(*output); named && named->format != request.format) {
        return Error::withMessage("the output " + quotedForMessage(*output) + " names " + named->description +
                                  ", but the format is " +
                                  (request.format == OutputFormat::png ? "png" : "rgba") +
                                  " (give --format, or an output name that matches it)");
    }
    request.output = *output;
    return request;
}

// A standard PNG: straight alpha, as PNG defines it, tagged as sRGB.
std::optional<QByteArray> encodePng(TileImage const& tile) {
    auto const edge = static_cast<int>(tile.size);
    // Wraps the tile's bytes without copying them; the conversion makes the
    // one copy the straight-alpha image needs.
    QImage const premultiplied(tile.premultipliedRGBA.data(), edge, edge,
                               static_cast<qsizetype>(tile.bytesPerRow()),
                               QImage::Format_RGBA8888_Premultiplied);
    // Divides each colour by its alpha: a stored 51 at alpha 51 becomes 255.
    QImage straight = premultiplied.convertToFormat(QImage::Format_RGBA8888);
    // Only tags the image; the pixel values stay as they are.
    straight.setColorSpace(QColorSpace(QColorSpace::SRgb));

    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(straight))
        return std::nullopt;
    return encoded;
}

// Goes to stderr, so that standard output carries nothing but tile bytes when the output is "-".
void reportError(std::string const& message) {
    std::fprintf(stderr, "leafshade render: %s\n", message.c_str());
}

bool writeToStandardOutput(char const* data, size_t length) {
    // fwrite may only fill the buffer, so an error such as a full disk can first show up in the
    // flush.
    return std::fwrite(data, 1, length, stdout) == length && std::fflush(stdout) == 0;
}

// Replaced whole through a temporary file beside it, so a failure never
// leaves a partial file. Plain POSIX calls, because file names are bytes that
// need not be UTF-8.
ErrorOr<void> writeToFile(std::string const& requestedPath, std::string_view contents) {
    // Write through a symbolic link to the file it names, as a redirection would.
    std::string path = requestedPath;
    // Fails when the file does not exist yet, and the path then stays as given. The returned
    // string is heap memory that the caller must free.
    if (char* resolved = realpath(requestedPath.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    // Give the file the mode a new file would get, or keep the mode of the
    // file it replaces.
    mode_t mode = 0;
    if (struct stat existing{}; stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // Drops the file type bits and keeps the permissions with setuid, setgid and sticky.
        mode = existing.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // a new file mode 0644.
        mode_t const mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    auto written = replaceFileAtomically(path, contents, mode);
    // The error is rebuilt to show the path the user typed instead of the resolved one, keeping
    // the errno.
    if (written.isError())
        return Error::fromErrno("cannot write " + quotedForMessage(requestedPath),
                                written.error().errnoCode());
    return {};
}

} // namespace

int runRenderCommand(std::vector<std::string> const& arguments) {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::printf("%s\n%s\n", usage, helpText);
        for (auto const& preset : TexturePreset::allCases())
            std::printf("  %-20s %s\n", preset.id.c_str(), preset.displayName.c_str());
        return exitSuccess;
    }

    auto parsed = parseArguments(arguments);
    if (parsed.isError()) {
        reportError(parsed.error().message());
        return exitBadInput;
    }
    auto const request = parsed.releaseValue();

    auto const tile = TextureRenderer::renderTile(request.seed, request.preset.configuration.renderingInputs,
                                                  request.scale);

    // Declared outside the branch because data points into it until the output is written.
    QByteArray png;
    char const* data = reinterpret_cast<char const*>(tile->premultipliedRGBA.data());
    size_t length = tile->premultipliedRGBA.size();
    if (request.format == OutputFormat::png) {
        auto encoded = encodePng(*tile);
        if (!encoded) {
            reportError("could not encode the tile as PNG");
            return exitFailure;
        }
        png = std::move(*encoded);
        data = png.constData();
        length = static_cast<size_t>(png.size());
    }

    // A file really called "-" can still be reached as "./-".
    if (request.output == "-") {
        if (!writeToStandardOutput(data, length)) {
            reportError("cannot write to standard output");
            return exitBadInput;
        }
        return exitSuccess;
    }
    // The length is passed along because the bytes may contain zeros.
    if (auto const written = writeToFile(request.output, std::string_view(data, length)); written.isError()) {
        reportError(written.error().message());
        return exitBadInput;
    }
    return exitSuccess;
}

} // namespace leafshade
