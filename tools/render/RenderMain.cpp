// w37_render: renders a WAV file through the W37 Tavik VST3 module, loaded with JUCE's VST3 hosting.
//
//   w37_render [--in input.wav] [--out output.wav] [--plugin W37Tavik.vst3] [--block 512] [--rate 48000]
//
// Without --in a test signal is generated (a sustained chord that swells and fades).
// The output is aligned with the input: the reported latency is removed from its start.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>

namespace
{
    // Settings for one run. The initial values are the defaults kept for options not given; input
    // has none, and an empty juce::File there is what makes main generate the test signal.
    struct Options
    {
        juce::File input, output;
        juce::String plugin { W37_VST3_BUNDLE };
        int blockSize = 512;
        double sampleRate = 48000.0;
    };

    void printUsage()
    {
        std::fprintf (stderr, "usage: w37_render [--in input.wav] [--out output.wav] [--plugin bundle.vst3]"
                              " [--block samples] [--rate Hz]\n");
    }

    // Fills options from the command line and returns false for anything it can't use, so main
    // prints the usage text and exits with 2. Relative paths are resolved against the working
    // directory, while an absolute path passes through getChildFile unchanged.
    bool parseOptions (int argc, char** argv, Options& options)
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        options.output = cwd.getChildFile ("w37-render.wav");

        for (int i = 1; i < argc; ++i)
        {
            const juce::String arg (argv[i]);
            // An option that comes last without its value fails every test below and ends in the
            // final else, so argv is never read past its end.
            const bool hasValue = i + 1 < argc;

            if (arg == "--in" && hasValue)            options.input = cwd.getChildFile (argv[++i]);
            else if (arg == "--out" && hasValue)      options.output = cwd.getChildFile (argv[++i]);
            else if (arg == "--plugin" && hasValue)   options.plugin = cwd.getChildFile (argv[++i]).getFullPathName();
            else if (arg == "--block" && hasValue)    options.blockSize = juce::String (argv[++i]).getIntValue();
            else if (arg == "--rate" && hasValue)     options.sampleRate = juce::String (argv[++i]).getDoubleValue();
            else                                      return false;
        }

        // Text that isn't a number converts to 0, so "--block abc" is rejected here too. A
        // positive block size also guarantees that the render loop in main advances.
        return options.blockSize > 0 && options.blockSize <= 65536
            && options.sampleRate >= 8000.0 && options.sampleRate <= 768000.0;
    }

    // Eight seconds of stereo: a sustained chord that swells and fades (about 24 dB between its loud and
    // quiet moments, twice a second) with a little breath noise; its crest factor shows compression.
    juce::AudioBuffer<float> makeTestSignal (double sampleRate)
    {
        const int length = static_cast<int> (sampleRate * 8.0);
        juce::AudioBuffer<float> buffer (2, length);
        // The fixed seed makes each run produce the same noise, so renders can be compared.
        juce::Random random (37);
        const double twoPi = juce::MathConstants<double>::twoPi;

        for (int i = 0; i < length; ++i)
        {
            const double t = i / sampleRate;
            // Squaring this 0.5 Hz sine gives one swell per second: -24 dB at t = 0, 0 dB at t =
            // 0.5 s and -24 dB again at t = 1 s.
            const double swell = std::sin (twoPi * 0.5 * t);
            const double swellDb = -24.0 + 24.0 * swell * swell;
            const double level = std::pow (10.0, swellDb / 20.0);
            double chord = 0.0;

            // Partials of 165 Hz with amplitudes 1, 1/2, 1/3 and 1/4, each started at a different
            // phase. Their sum can't exceed about 2.083, so the louder left channel stays below
            // 0.45 * 2.083 + 0.02 = 0.96 and doesn't clip.
            for (int partial = 1; partial <= 4; ++partial)
                chord += std::sin (twoPi * 165.0 * partial * t + partial) / partial;

            const double noise = (random.nextDouble() * 2.0 - 1.0) * 0.02;
            buffer.setSample (0, i, static_cast<float> (level * (0.45 * chord + noise)));
            buffer.setSample (1, i, static_cast<float> (level * (0.40 * chord + noise)));
        }

        return buffer;
    }

    struct Levels { double peakDb, rmsDb, crestDb; };

    // Peak is the largest magnitude in any channel, and RMS is pooled over the samples of all
    // channels. Crest is their difference in dB: a full-scale sine gives 0, about -3.01 and 3.01.
    Levels measure (const juce::AudioBuffer<float>& buffer)
    {
        double peak = 0.0, sumSquares = 0.0;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double s = buffer.getSample (ch, i);
                peak = std::max (peak, std::abs (s));
                sumSquares += s * s;
            }

        // The lower limit of 1 avoids dividing by zero for an empty buffer.
        const double count = std::max (1, buffer.getNumChannels() * buffer.getNumSamples());
        const double rms = std::sqrt (sumSquares / count);
        // Gains up to 1e-10 are reported as -200 dB, which keeps log10 away from zero; digital
        // silence therefore has a crest of 0 dB.
        const auto toDb = [] (double g) { return g > 1.0e-10 ? 20.0 * std::log10 (g) : -200.0; };
        return { toDb (peak), toDb (rms), toDb (peak) - toDb (rms) };
    }
}

int main (int argc, char** argv)
{
    Options options;

    if (! parseOptions (argc, argv, options))
    {
        printUsage();
        return 2;
    }

    // Sets up JUCE's message manager for plug-in hosting. It is declared before the plug-in
    // objects so that it is destroyed after them.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Input.
    juce::AudioBuffer<float> input;
    double sampleRate = options.sampleRate;

    if (options.input != juce::File())
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));

        // AudioBuffer counts samples in an int, so files longer than 2147483647 samples are
        // refused before the casts below.
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1LL << 31) - 1)
        {
            std::fprintf (stderr, "cannot read audio from %s\n", options.input.getFullPathName().toRawUTF8());
            return 1;
        }

        // The file's own rate replaces --rate; no resampling takes place.
        sampleRate = reader->sampleRate;
        // Only the first two channels of a file with more are read.
        const int channels = reader->numChannels >= 2 ? 2 : 1;
        input.setSize (channels, static_cast<int> (reader->lengthInSamples));
        reader->read (&input, 0, input.getNumSamples(), 0, true, channels > 1);
    }
    else
    {
        input = makeTestSignal (sampleRate);
    }

    // Plug-in.
    juce::AudioPluginFormatManager pluginFormats;
    // The manager takes ownership of the format object.
    pluginFormats.addFormat (new juce::VST3PluginFormat());

    juce::OwnedArray<juce::PluginDescription> types;
    pluginFormats.getFormat (0)->findAllTypesForFile (types, options.plugin);

    if (types.isEmpty())
    {
        std::fprintf (stderr, "no VST3 plug-in found in %s\n", options.plugin.toRawUTF8());
        return 1;
    }

    juce::String error;
    // If the bundle holds several plug-ins, the first one found is used. On failure the result is
    // null and error holds the reason.
    auto plugin = pluginFormats.createPluginInstance (*types[0], sampleRate, options.blockSize, error);

    if (plugin == nullptr)
    {
        std::fprintf (stderr, "cannot load the plug-in: %s\n", error.toRawUTF8());
        return 1;
    }

    const int channels = input.getNumChannels();
    const auto mainSet = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    // Only the main input and output buses are changed; further buses keep the layout the plug-in
    // reported. This has to happen before prepareToPlay.
    auto layout = plugin->getBusesLayout();
    layout.inputBuses.getReference (0) = mainSet;
    layout.outputBuses.getReference (0) = mainSet;

    if (! plugin->setBusesLayout (layout))
    {
        std::fprintf (stderr, "the plug-in refused a %s layout\n", channels == 1 ? "mono" : "stereo");
        return 1;
    }

    plugin->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    plugin->prepareToPlay (sampleRate, options.blockSize);

    // Read after prepareToPlay, since latency can depend on the sample rate and block size. The
    // extra latency samples in total push the delayed end of the signal out of the plug-in.
    const int latency = plugin->getLatencySamples();
    const int total = input.getNumSamples() + latency;
    // processBlock works in place, so the buffer needs room for whichever side has more channels,
    // including those of additional buses.
    const int bufferChannels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());

    juce::AudioBuffer<float> output (channels, input.getNumSamples());
    juce::AudioBuffer<float> block (bufferChannels, options.blockSize);
    juce::MidiBuffer midi;

    // With 1000 input samples, a latency of 300 and blocks of 512, total is 1300 and the blocks
    // are 512, 512 and 276 long. The second takes the last 488 input samples, the third is
    // silence, and processed samples 300 to 1299 become output 0 to 999.
    for (int start = 0; start < total; start += options.blockSize)
    {
        const int n = std::min (options.blockSize, total - start);
        // The last block may be shorter; the final argument lets the buffer shrink without
        // reallocating.
        block.setSize (bufferChannels, n, false, false, true);
        // The block still holds the previous output, so it is cleared to give silence after the
        // end of the input and on channels that receive none.
        block.clear();

        for (int ch = 0; ch < channels; ++ch)
            if (start < input.getNumSamples())
                block.copyFrom (ch, 0, input, ch, start, std::min (n, input.getNumSamples() - start));

        plugin->processBlock (block, midi);

        // Drop the first 'latency' samples so that the output lines up with the input.
        for (int i = 0; i < n; ++i)
        {
            const int outIndex = start + i - latency;

            if (outIndex >= 0 && outIndex < output.getNumSamples())
                for (int ch = 0; ch < channels; ++ch)
                    output.setSample (ch, outIndex, block.getSample (ch, i));
        }
    }

    plugin->releaseResources();
    plugin.reset();

    // Output file.
    options.output.deleteFile();
    // A FileOutputStream opened on an existing file starts at its end, which is why the old file
    // is deleted first.
    std::unique_ptr<juce::FileOutputStream> stream (options.output.createOutputStream());

    if (stream == nullptr)
    {
        std::fprintf (stderr, "cannot write %s\n", options.output.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::WavAudioFormat wav;
    // Writes 24-bit samples. The writer takes over the stream only if creation succeeds; on
    // failure, stream still owns it and closes it on return.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          static_cast<unsigned> (channels), 24, {}, 0));

    if (writer == nullptr)
    {
        std::fprintf (stderr, "cannot write WAV data to %s\n", options.output.getFullPathName().toRawUTF8());
        return 1;
    }

    // Without this release, both smart pointers would delete the same stream.
    stream.release();   // the writer owns the stream now

    if (! writer->writeFromAudioSampleBuffer (output, 0, output.getNumSamples()) || ! writer->flush())
    {
        std::fprintf (stderr, "writing %s failed\n", options.output.getFullPathName().toRawUTF8());
        return 1;
    }

    // Destroying the writer completes the WAV header and closes the file before the report is
    // printed.
    writer.reset();

    const auto in = measure (input);
    // Measured on the float buffer, so a peak above 0 dBFS shows up here although the 24-bit file
    // can't hold it.
    const auto out = measure (output);
    std::printf ("plug-in:      %s %s\n", types[0]->name.toRawUTF8(), types[0]->version.toRawUTF8());
    std::printf ("input:        %s\n", options.input == juce::File() ? "generated test signal"
                                                                      : options.input.getFullPathName().toRawUTF8());
    std::printf ("output:       %s\n", options.output.getFullPathName().toRawUTF8());
    std::printf ("sample rate:  %.0f Hz, %d channel(s), %d samples, block %d\n",
                 sampleRate, channels, input.getNumSamples(), options.blockSize);
    std::printf ("latency:      %d samples\n", latency);
    std::printf ("input peak:   %.2f dBFS (RMS %.2f dBFS, crest %.2f dB)\n", in.peakDb, in.rmsDb, in.crestDb);
    std::printf ("output peak:  %.2f dBFS (RMS %.2f dBFS, crest %.2f dB)\n", out.peakDb, out.rmsDb, out.crestDb);
    return 0;
}
