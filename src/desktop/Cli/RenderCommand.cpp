/*
 * Renders one texture tile as the arguments ask and writes it to a file or to standard output. The
 * arguments are first turned into a fully checked request, so bad input ends the command before
 * anything is rendered or written. The tile's premultiplied bytes then go out as they are, or pass
 * through the PNG encoder first. Parsing reports problems by throwing BadInput, while the encoder
 * and the writers report them through their return values; runRenderCommand turns both into one
 * line on standard error and an exit status.
 */
#include "Cli/RenderCommand.h"

#include "Texture/TextureRenderer.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

namespace leafshade {

namespace {

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
// Also the status when the output cannot be written; exitFailure is left for a tile that cannot be
// encoded.
constexpr int exitBadInput = 2;

constexpr char const* usage =
    "usage: leafshade render --preset ID --scale S [--seed N] [--format png|rgba] --output FILE|-";

enum class OutputFormat {
    png,
    rgba,
};

struct RenderRequest {
    TexturePreset preset;
    double scale{};
    // Empty when no --seed was given, and handed to the renderer like that.
    std::optional<uint64_t> seed;
    OutputFormat format{OutputFormat::png};
    std::string output;
};

// An argument quoted for a one-line message: control characters would break
// the line (or the terminal), so they are shown as '?'.
std::string quoted(std::string_view text) {
    std::string result = "\"";
    // The cast keeps the bytes of UTF-8 text, which are negative where char is signed, from being
    // taken for control characters.
    for (char character : text)
        result += static_cast<unsigned char>(character) < 0x20 || character == 0x7f ? '?' : character;
    return result + "\"";
}

struct BadInput {
    std::string message;
};

// The whole text must be the number: "1.5x" stops before the x and is refused. from_chars also
// reads "inf" and "nan", hence the finite check, and the last test turns away zero and negative
// values.
std::optional<double> parseScale(std::string_view text) {
    double value{};
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || !(value > 0.0))
        return std::nullopt;
    return value;
}

// from_chars takes no minus sign for an unsigned type, so "-1" fails instead of wrapping round to
// a huge seed. 18446744073709551616, one above the largest value, is out of range and refused too.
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
        list += (list.empty() ? "" : ", ") + preset.id;
    return list;
}

// Reads the options; throws BadInput with the one line to show.
RenderRequest parseArguments(std::vector<std::string> const& arguments) {
    std::optional<std::string> preset, scale, seed, format, output;
    struct Option {
        std::string_view name;
        std::optional<std::string>* value;
    };
    // Both the parsing loop and the check for missing options walk this table. A new option needs
    // a row here and, if it may be left out, an exception in that check.
    Option const options[] = {
        {"--preset", &preset}, {"--scale", &scale},   {"--seed", &seed},
        {"--format", &format}, {"--output", &output},
    };

    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign, so "--output=a=b.png" gives the name "--output" and the
        // value "a=b.png".
        if (auto const equals = argument.find('=');
            argument.starts_with("--") && equals != std::string_view::npos) {
            inlineValue = std::string(argument.substr(equals + 1));
            argument = argument.substr(0, equals);
        }
        auto const* option =
            std::find_if(std::begin(options), std::end(options),
                         [&](Option const& candidate) { return candidate.name == argument; });
        if (option == std::end(options))
            throw BadInput{"unknown argument " + quoted(arguments[i]) + " (" + usage + ")"};
        // Both spellings fill the same slot, so "--seed 1 --seed=2" is refused as well.
        if (option->value->has_value())
            throw BadInput{std::string(option->name) + " is given more than once"};
        if (inlineValue) {
            *option->value = *inlineValue;
        } else {
            // The next argument is taken whatever it looks like, which lets "--output -" through.
            // In "--scale --seed", "--seed" becomes the scale and fails later as a number.
            if (i + 1 >= arguments.size())
                throw BadInput{std::string(option->name) + " needs a value"};
            *option->value = arguments[++i];
        }
    }

    for (auto const& [name, value] : options) {
        if (!value->has_value() && name != "--seed" && name != "--format")
            throw BadInput{"missing " + std::string(name) + " (" + usage + ")"};
    }

    RenderRequest request;
    // The loop above has made sure that preset, scale and output hold values, so they are
    // dereferenced from here on without another test.
    auto found = TexturePreset::fromRawValue(*preset);
    if (!found)
        throw BadInput{"unknown preset " + quoted(*preset) + " (known presets: " + knownPresets() + ")"};
    request.preset = std::move(*found);

    auto const scaleValue = parseScale(*scale);
    if (!scaleValue)
        throw BadInput{"scale " + quoted(*scale) + " is not a finite number above 0"};
    // Checked before rendering, so a huge scale gets a message instead of an attempt to make the
    // tile.
    if (int64_t const size = TextureRenderer::tileSize(*scaleValue);
        size > TextureRenderer::maximumTileSize) {
        throw BadInput{"scale " + quoted(*scale) + " would make a tile of " + std::to_string(size) +
                       " pixels on a side; the largest is " +
                       std::to_string(TextureRenderer::maximumTileSize)};
    }
    request.scale = *scaleValue;

    if (seed) {
        // Here an empty result means unreadable text, not a missing option; it must not reach the
        // renderer as "no seed".
        request.seed = parseSeed(*seed);
        if (!request.seed)
            throw BadInput{"seed " + quoted(*seed) + " is not an unsigned 64-bit integer"};
    }

    if (format && *format == "rgba")
        request.format = OutputFormat::rgba;
    else if (format && *format != "png")
        throw BadInput{"unknown format " + quoted(*format) + " (use png or rgba)"};

    if (output->empty())
        throw BadInput{"the output path is empty (use - for standard output)"};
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
    // Straight alpha undoes the multiplication: a premultiplied grey of 64 at alpha 128 becomes
    // about 128 at alpha 128.
    QImage straight = premultiplied.convertToFormat(QImage::Format_RGBA8888);
    // This only labels the image; the pixel values stay as they are.
    straight.setColorSpace(QColorSpace(QColorSpace::SRgb));

    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(straight))
        return std::nullopt;
    return encoded;
}

void reportError(std::string const& message) {
    std::fprintf(stderr, "leafshade render: %s\n", message.c_str());
}

bool writeToStandardOutput(char const* data, size_t length) {
    // fwrite may merely fill the buffer, so an error such as a full disk can first show when
    // flushing; both results count.
    return std::fwrite(data, 1, length, stdout) == length && std::fflush(stdout) == 0;
}

// Writes through a temporary file in the same folder that is renamed over the
// destination only once complete, so a failure never leaves a partial file.
std::optional<QString> writeToFile(std::string const& path, char const* data, size_t length) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(data, static_cast<qint64>(length)) != static_cast<qint64>(length)) {
        // The message is fetched first because cancelWriting replaces it with one of its own.
        auto const error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // The rename happens here. Without a successful commit the destination keeps its earlier
    // contents.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace

int runRenderCommand(std::vector<std::string> const& arguments) {
    // Help is recognised only as the sole argument; next to others it is reported as an unknown
    // argument.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::printf("%s\n", usage);
        return exitSuccess;
    }

    RenderRequest request;
    try {
        request = parseArguments(arguments);
    } catch (BadInput const& badInput) {
        reportError(badInput.message);
        return exitBadInput;
    }

    auto const tile = TextureRenderer::renderTile(request.seed, request.preset.configuration.renderingInputs,
                                                  request.scale);

    // Declared outside the branch because `data` points into it until the output has been written.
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

    if (request.output == "-") {
        if (!writeToStandardOutput(data, length)) {
            reportError("cannot write to standard output");
            return exitBadInput;
        }
        return exitSuccess;
    }
    if (auto const error = writeToFile(request.output, data, length)) {
        reportError("cannot write " + quoted(request.output) + ": " + error->toStdString());
        return exitBadInput;
    }
    return exitSuccess;
}

} // namespace leafshade
