// Runs the real `leafshade render` process, with no display in its
// environment, and reads back what it wrote.
#include "Texture/TextureRenderer.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace leafshade;

namespace {

// Checks the render command from the outside, by its exit code, its two output streams and the
// files it leaves. The tests go through runRender, which starts one child process, waits for it
// and hands back a Run. Where pixels matter, the same preset and scale are rendered again in this
// process with TextureRenderer and compared with the child's output, so no reference images are
// stored. The RenderCommand fixture gives each test its own temporary folder, and folderContents
// shows whether a run left anything besides what was expected.
struct Run {
    int exitCode{};
    QByteArray standardOutput;
    QByteArray standardError;
};

// Blocks until the child ends. Arguments go over as a list with no shell between, so empty strings
// and line breaks reach the command unchanged. The checks inside are EXPECTs, so a Run comes back
// even when one fails, and callers still have to test exitCode.
Run runRender(QStringList const& arguments) {
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well, so a platform chosen in the tester's shell cannot decide how
    // the child starts. The rest of the environment is inherited.
    for (auto const* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        environment.remove(name);
    process.setProcessEnvironment(environment);
    process.start(LEAFSHADE_EXECUTABLE, QStringList{"render"} + arguments);
    // The wait also fails if the program could not be started. QProcess collects both streams
    // meanwhile, so a whole tile on standard output does not block the child on a full pipe.
    EXPECT_TRUE(process.waitForFinished(120000)) << "render did not finish";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// The id must name an existing preset, because the result of the lookup is dereferenced unchecked.
TextureRenderingInputs presetInputs(std::string_view id) {
    return TexturePreset::fromRawValue(id)->configuration.renderingInputs;
}

class RenderCommand : public testing::Test {
protected:
    QString path(QString const& name) const { return m_folder.filePath(name); }
    // Hidden entries are included so that a leftover temporary file with a leading dot would be
    // seen too. The list is not recursive and comes sorted by name, which comparisons with more
    // than one entry rely on.
    QStringList folderContents() const {
        return QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // GoogleTest builds a new fixture for each test, so the folder starts empty; it is deleted
    // with the fixture.
    QTemporaryDir m_folder;
};

TEST_F(RenderCommand, WritesTheTileBytesAsRgba) {
    auto const run = runRender(
        {"--preset", "artist-canvas", "--scale", "1.5", "--format", "rgba", "--output", path("tile.rgba")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.isEmpty());
    EXPECT_TRUE(run.standardError.isEmpty());
    QFile file(path("tile.rgba"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto const bytes = file.readAll();
    // The command was given no --seed, and std::nullopt is the matching case here.
    auto const expected = TextureRenderer::renderTile(std::nullopt, presetInputs("artist-canvas"), 1.5);
    // The sizes must agree before memcmp, which reads the expected number of bytes from both
    // buffers. Equality also proves that the raw format has no header or trailer.
    ASSERT_EQ(static_cast<size_t>(bytes.size()), expected->premultipliedRGBA.size());
    EXPECT_EQ(0, std::memcmp(bytes.constData(), expected->premultipliedRGBA.data(),
                             expected->premultipliedRGBA.size()));
    EXPECT_EQ(folderContents(), QStringList{"tile.rgba"});
}

TEST_F(RenderCommand, WritesRgbaToStandardOutputWithTheGivenSeed) {
    // Uses the --name=value spelling, where other tests pass the value as a separate argument. The
    // seed is 2^64 - 1, the largest accepted value, which a signed or floating-point parse would
    // not preserve.
    auto const run = runRender(
        {"--preset=espresso", "--scale=1", "--seed=18446744073709551615", "--format=rgba", "--output=-"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    auto const expected = TextureRenderer::renderTile(18446744073709551615ull, presetInputs("espresso"), 1.0);
    ASSERT_EQ(static_cast<size_t>(run.standardOutput.size()), expected->premultipliedRGBA.size());
    EXPECT_EQ(0, std::memcmp(run.standardOutput.constData(), expected->premultipliedRGBA.data(),
                             expected->premultipliedRGBA.size()));
}

TEST_F(RenderCommand, WritesAStraightAlphaSrgbPng) {
    // The size is 256 times the scale, rounded up: 256 x 0.004 is 1.024 and gives 2 pixels.
    struct Case {
        char const* preset;
        char const* scale;
        int64_t size;
    };
    for (auto const& [preset, scale, size] :
         {Case{"classic-matte", "1", 256}, Case{"carbon-ledger", "2", 512},
          Case{"saddle-linen", "0.004", 2}}) {
        auto const output = path(QString("%1.png").arg(preset));
        // No --format is passed, so this also covers png as the default.
        auto const run = runRender({"--preset", preset, "--scale", scale, "--output", output});
        ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();

        QImage decoded(output, "png");
        ASSERT_FALSE(decoded.isNull()) << preset;
        ASSERT_EQ(decoded.width(), size);
        ASSERT_EQ(decoded.height(), size);
        EXPECT_TRUE(decoded.hasAlphaChannel());
        // An image without colour information decodes with an invalid QColorSpace, so the file has
        // to carry the sRGB tag itself.
        EXPECT_EQ(decoded.colorSpace(), QColorSpace(QColorSpace::SRgb)) << preset;

        // Straight alpha, multiplied back by alpha, gives the tile's
        // premultiplied bytes (up to the rounding of the division).
        auto const tile = TextureRenderer::renderTile(std::nullopt, presetInputs(preset), std::stod(scale));
        // RGBA8888 is not premultiplied and keeps the bytes in the order R, G, B, A on any
        // machine, so indexes 0 to 3 mean the same here as in the tile.
        auto const straight = decoded.convertToFormat(QImage::Format_RGBA8888);
        for (int y = 0; y < size; ++y) {
            auto const* row = straight.constScanLine(y);
            for (int x = 0; x < size; ++x) {
                // The tile is tightly packed with four bytes a pixel: for size 256, pixel x = 3, y
                // = 2 starts at (2 x 256 + 3) x 4 = 2060.
                auto const* expected = tile->premultipliedRGBA.data() + (y * size + x) * 4;
                auto const* actual = row + x * 4;
                // Alpha is not divided by anything on the way to the PNG, so it must match
                // exactly, unlike the colours.
                ASSERT_EQ(actual[3], expected[3]) << preset << " at " << x << "," << y;
                for (int channel = 0; channel < 3; ++channel) {
                    // Adding 127 rounds to the nearest value. A premultiplied 100 at alpha 128 is
                    // stored as 199, and (199 x 128 + 127) / 255 gives 100 again.
                    int const premultiplied = (actual[channel] * actual[3] + 127) / 255;
                    ASSERT_LE(std::abs(premultiplied - expected[channel]), 1)
                        << preset << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(RenderCommand, RejectsBadInputWithOneLineAndNoFile) {
    // Serves as an output path that is a directory, and as the one entry that must remain after
    // each case.
    QDir(m_folder.path()).mkdir("folder");
    // mentions is only a part of the expected message; the prefix and the line count are checked
    // separately for each case.
    struct Case {
        QStringList arguments;
        char const* mentions;
    };
    // Some values sit just past a limit: 1e400 overflows a double, 18446744073709551616 is 2^64,
    // and 64.01 asks for 256 x 64.01 = 16386.56, reported as 16387 pixels. The preset with a line
    // break must come back escaped, or the message would take two lines.
    for (auto const& [arguments, mentions] : std::vector<Case>{
             {{"--preset", "no-such-paper", "--scale", "1", "--output", path("out.png")},
              "unknown preset \"no-such-paper\""},
             {{"--preset", "Classic-Matte", "--scale", "1", "--output", path("out.png")}, "unknown preset"},
             {{"--preset", "classic-matte", "--scale", "abc", "--output", path("out.png")}, "scale \"abc\""},
             {{"--preset", "classic-matte", "--scale", "0", "--output", path("out.png")},
              "not a finite number above 0"},
             {{"--preset", "classic-matte", "--scale", "-1", "--output", path("out.png")},
              "not a finite number above 0"},
             {{"--preset", "classic-matte", "--scale", "inf", "--output", path("out.png")},
              "not a finite number above 0"},
             {{"--preset", "classic-matte", "--scale", "nan", "--output", path("out.png")},
              "not a finite number above 0"},
             {{"--preset", "classic-matte", "--scale", "1e400", "--output", path("out.png")},
              "not a finite number above 0"},
             {{"--preset", "classic-matte", "--scale", "2x", "--output", path("out.png")},
              "not a finite number above 0"},
             {{"--preset", "classic-matte", "--scale", "", "--output", path("out.png")},
              "not a finite number above 0"},
             {{"--preset", "classic-matte", "--scale", "64.01", "--output", path("out.png")}, "16387 pixels"},
             {{"--preset", "classic-matte", "--scale", "1", "--seed", "-1", "--output", path("out.png")},
              "seed \"-1\" is not an unsigned 64-bit integer"},
             {{"--preset", "classic-matte", "--scale", "1", "--seed", "18446744073709551616", "--output",
               path("out.png")},
              "unsigned 64-bit"},
             {{"--preset", "classic-matte", "--scale", "1", "--seed", "12abc", "--output", path("out.png")},
              "unsigned 64-bit"},
             {{"--preset", "classic-matte", "--scale", "1", "--seed", "", "--output", path("out.png")},
              "unsigned 64-bit"},
             {{"--preset", "classic-matte", "--scale", "1", "--format", "jpeg", "--output", path("out.png")},
              "unknown format \"jpeg\""},
             {{"--preset", "classic-matte", "--scale", "1", "--output", path("missing/out.png")},
              "cannot write"},
             {{"--preset", "classic-matte", "--scale", "1", "--output", path("folder")}, "cannot write"},
             {{"--preset", "classic-matte", "--scale", "1", "--output", ""}, "output path is empty"},
             {{"--preset", "classic-matte", "--scale", "1"}, "missing --output"},
             {{"--scale", "1", "--output", path("out.png")}, "missing --preset"},
             {{"--preset", "classic-matte", "--output", path("out.png")}, "missing --scale"},
             {{"--preset", "classic-matte", "--scale", "1", "--output", path("out.png"), "--scale", "2"},
              "more than once"},
             {{"--preset", "classic-matte", "--scale", "1", "--output"}, "--output needs a value"},
             {{"--preset", "classic-matte", "--scale", "1", "--output", path("out.png"), "--colour", "red"},
              "unknown argument \"--colour\""},
             {{"--preset", "line\nbreak", "--scale", "1", "--output", path("out.png")}, "\"line\\nbreak\""},
             // An output whose name promises another format.
             {{"--preset", "classic-matte", "--scale", "1", "--output", path("out.jpg")},
              "names a JPG file, but the format is png"},
             {{"--preset", "classic-matte", "--scale", "1", "--output", path("out.WebP")},
              "names a WEBP file"},
             {{"--preset", "classic-matte", "--scale", "1", "--format", "rgba", "--output", path("out.png")},
              "names a PNG file, but the format is rgba"},
             {{"--preset", "classic-matte", "--scale", "1", "--output", path("out.rgba")},
              "names raw RGBA bytes, but the format is png"},
         }) {
        auto const run = runRender(arguments);
        auto const description = arguments.join(' ').toStdString();
        // EXPECT rather than ASSERT, so one failing case does not hide those after it.
        EXPECT_EQ(run.exitCode, 2) << description;
        EXPECT_TRUE(run.standardOutput.isEmpty()) << description;
        auto const error = run.standardError.toStdString();
        EXPECT_TRUE(error.starts_with("leafshade render: ")) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        EXPECT_NE(error.find(mentions), std::string::npos) << error;
        // Checked after every run, so a stray file is blamed on the case that made it.
        EXPECT_EQ(folderContents(), QStringList{"folder"}) << description;
    }
}

// An output that cannot be written: the one line names it and gives the
// system's reason, and nothing is left behind.
TEST_F(RenderCommand, AnOutputThatCannotBeWrittenSaysWhy) {
    QDir(m_folder.path()).mkdir("folder");
    struct Case {
        QString output;
        int cause;
    };
    // The missing parent folder must be reported, not created.
    for (auto const& [output, cause] :
         std::vector<Case>{{path("missing/out.png"), ENOENT}, {path("folder"), EISDIR}}) {
        auto const run = runRender({"--preset", "classic-matte", "--scale", "1", "--output", output});
        EXPECT_EQ(run.exitCode, 2) << output.toStdString();
        // Compares the whole line, so strerror here must give the same wording as the child
        // process.
        EXPECT_EQ(run.standardError.toStdString(), "leafshade render: cannot write \"" +
                                                       output.toStdString() + "\": " + std::strerror(cause) +
                                                       "\n");
        EXPECT_EQ(folderContents(), QStringList{"folder"});
    }
}

TEST_F(RenderCommand, HelpExplainsTheOptionsTheScaleAndThePresets) {
    auto const run = runRender({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.standardError.isEmpty());
    auto const help = run.standardOutput.toStdString();
    for (auto const* option :
         {"--preset ID", "--scale S", "--seed N", "--format png|rgba", "--output FILE|-"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_NE(help.find("256 x S pixels"), std::string::npos) << help;
    for (auto const& preset : TexturePreset::allCases()) {
        // Ids are padded to 20 columns plus one space, so "espresso", with 8 letters, is followed
        // by 13. The subtraction is meant for ids of at most 20 characters.
        auto const line =
            "  " + preset.id + std::string(20 - preset.id.size() + 1, ' ') + preset.displayName + "\n";
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
}

TEST_F(RenderCommand, LeavesAnExistingFileAloneOnBadInput) {
    QFile existing(path("keep.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("precious");
    // Closing flushes QFile's buffer, so the bytes are on disk before the child runs.
    existing.close();
    auto const run = runRender({"--preset", "classic-matte", "--scale", "0", "--output", path("keep.png")});
    EXPECT_EQ(run.exitCode, 2);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "precious");

    // A good render replaces it whole.
    auto const replaced =
        runRender({"--preset", "classic-matte", "--scale", "1", "--output", path("keep.png")});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.standardError.toStdString();
    // Opens the path afresh, since the existing object is still open on what it read before.
    // Decoding at 256 pixels shows that the old text is gone.
    EXPECT_EQ(QImage(path("keep.png")).width(), 256);
    EXPECT_EQ(folderContents(), QStringList{"keep.png"});
}

TEST_F(RenderCommand, GivesNewFilesTheUsualModeAndWritesThroughLinks) {
    // The mask can only be read by setting it, so it is put back at once. The child inherits it,
    // and with a mask of 022 the new file should get 0666 & ~022 = 0644.
    mode_t const mask = umask(0);
    umask(mask);
    auto const run = runRender({"--preset", "rice-paper", "--scale", "1", "--output", path("new.png")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    struct stat status{};
    ASSERT_EQ(stat(path("new.png").toLocal8Bit().constData(), &status), 0);
    // Not the private mode of the temporary file it was written as.
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);

    // An existing file keeps its mode; a link keeps pointing at it.
    ASSERT_EQ(chmod(path("new.png").toLocal8Bit().constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(path("new.png"), path("link.png")));
    // A different preset, so that this render has its own pixels to compare with.
    auto const again = runRender({"--preset", "espresso", "--scale", "1", "--output", path("link.png")});
    ASSERT_EQ(again.exitCode, 0) << again.standardError.toStdString();
    // Had the command renamed its result over the link, link.png would be a plain file and the
    // target empty.
    EXPECT_EQ(QFileInfo(path("link.png")).symLinkTarget(), path("new.png"));
    ASSERT_EQ(stat(path("new.png").toLocal8Bit().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    auto const espresso = TextureRenderer::renderTile(std::nullopt, presetInputs("espresso"), 1.0);
    // Alpha is compared because it is the same in straight and premultiplied form; index 3 is the
    // alpha of the first pixel.
    EXPECT_EQ(QImage(path("new.png")).pixelColor(0, 0).alpha(), espresso->premultipliedRGBA[3]);
    EXPECT_EQ(folderContents(), (QStringList{"link.png", "new.png"}));
}

} // namespace
