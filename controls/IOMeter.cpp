#include "controls/IOMeter.h"

#include "engine/Constants.h"
#include "engine/NumberText.h"
#include "engine/PluginProcessor.h"

#include <cmath>

namespace
{
    using MeterImage = ImageRegistry::MeterImage;

    // paint() places everything in this grid of the meter's own bounds.
    constexpr float gridWidth = 962.0f, gridHeight = 411.0f;

    constexpr float levelFloorDb = -60.0f, levelCeilingDb = 12.0f;
    constexpr float peakOffsetDb = 3.0f;
    constexpr float silentPeakDb = -100.0f;

    const juce::Colour white { 0xffffffff };
    const juce::Colour red { 0xffff0000 };

    // A reading kept inside its span; a non-finite one takes the nearer end (the floor for NaN).
    float clampReading (float v, float lowest, float highest)
    {
        if (v >= lowest)
            return v <= highest ? v : highest;

        return v > highest ? highest : lowest;
    }

    // A proportion of the last frame index, rounded halves away from zero.
    int frameOf (int lastIndex, float proportion)
    {
        return (int) std::round ((float) lastIndex * proportion);
    }

    // A mode 0 to 2 for a switch value (truncated); non-finite values give 0.
    int modeFromValue (double value)
    {
        if (! std::isfinite (value))
            return 0;

        return (int) juce::jlimit (0.0, 2.0, std::trunc (value));
    }
}

IOMeter::IOMeter (PluginProcessor& owner,
                  ValueSource inputPeak, ValueSource inputLevel,
                  ValueSource outputPeak, ValueSource outputLevel,
                  ValueSource leftReduction, ValueSource rightReduction)
    : processor (&owner),
      inputPeakSource (std::move (inputPeak)), inputLevelSource (std::move (inputLevel)),
      outputPeakSource (std::move (outputPeak)), outputLevelSource (std::move (outputLevel)),
      leftReductionSource (std::move (leftReduction)), rightReductionSource (std::move (rightReduction)),
      theme (owner.themeIsBright == 1 ? 1 : 0)   // the panel applies its theme before the meter shows
{
    for (auto* holder : { &inputLevelHold, &outputLevelHold, &inputPeakHold, &outputPeakHold })
    {
        holder->reset ((double) sampleRate, 0.005);
        holder->setCurrentAndTargetValue (levelFloorDb);
    }

    for (auto* holder : { &leftReductionHold, &rightReductionHold })
    {
        holder->reset (0);
        holder->setCurrentAndTargetValue (0.0f);
    }

    startTimer (pollTimer, pollPeriodMs);
    loadImages();
    attachModeSwitch();

    // Asynchronous, so a stored mode other than 0 reaches sliderValueChanged (and notifies the host).
    modeSwitch.setValue (modeFromStoredEntry (owner.getExtraValue (ParameterIDs::ioMeterModeKey, extraType)),
                         juce::sendNotificationAsync);

    rawInputToggle.setToggleable (true);
    rawInputToggle.setLookAndFeel (&rawInputLAF);
    addAndMakeVisible (rawInputToggle);
    rawInputToggle.addListener (this);
    rawInputToggle.setToggleState (rawInputFromStoredEntry (owner.getExtraValue (ParameterIDs::rawInputKey, extraType)),
                                   juce::sendNotification);

    const juce::dsp::ProcessSpec spec { (double) sampleRate, 512, 1 };

    for (auto* envelope : { &inputEnvelope, &outputEnvelope })
    {
        envelope->prepare (spec);
        envelope->setAttack (0.5);
        envelope->setRelease (0.7);
    }
}

IOMeter::~IOMeter() = default;

//======================================================================================================
int IOMeter::modeFromStoredEntry (const juce::var& storedEntry)
{
    const double stored = NumberText::fromVar (storedEntry);
    return std::isfinite (stored) ? modeFromValue (std::trunc (stored) - 1.0) : 0;
}

bool IOMeter::rawInputFromStoredEntry (const juce::var& storedEntry)
{
    const int stored = NumberText::toInt (storedEntry);
    return stored != 0 && stored != 1;
}

int IOMeter::needleFrameFor (float db)
{
    if (! (db >= levelFloorDb))
        return 0;

    const float p = juce::jlimit (0.0f, 1.0f, (juce::jmin (db, 0.0f) - levelFloorDb) / -levelFloorDb);
    return frameOf (128, std::pow (p, 3.1f));
}

int IOMeter::reductionFrameFor (float reductionDb)
{
    const float p = clampReading (reductionDb / 25.0f, 0.0f, 1.0f);
    return frameOf (140, std::sqrt (p));
}

int IOMeter::barFrameFor (float levelDb)
{
    const float p = clampReading ((levelDb - levelFloorDb) / -levelFloorDb, 0.0f, 1.0f);
    return frameOf (47, std::pow (p, 3.1f));
}

bool IOMeter::isStereo() const
{
    return processor->getMainBusNumInputChannels() > 1;
}

//======================================================================================================
void IOMeter::sliceFilmStrip (ImageRegistry::ImageData strip, FilmStrip& frames, int frameCount)
{
    frames.load (strip, frameCount, FilmStrip::Slicing::fractional);
}

ImageRegistry::ImageData IOMeter::labelPicture (bool stereo) const
{
    return ImageRegistry::ioMeterImage (stereo ? MeterImage::stereoLabel : MeterImage::monoLabel, theme == 1);
}

void IOMeter::loadImages()
{
    const bool bright = theme == 1;

    // Bright gives no face: the panel background carries it there.
    sliceFilmStrip (ImageRegistry::ioMeterImage (MeterImage::face, bright), face, 1);
    sliceFilmStrip (ImageRegistry::ioMeterImage (MeterImage::inputNeedle, bright), inputNeedleFrames, vuFrameCount);
    sliceFilmStrip (ImageRegistry::ioMeterImage (MeterImage::outputNeedle, bright), outputNeedleFrames, vuFrameCount);
    sliceFilmStrip (ImageRegistry::ioMeterImage (MeterImage::reductionNeedle, bright), reductionNeedleFrames, reductionFrameCount);
    sliceFilmStrip (labelPicture (isStereo()), labelFrames, 2);
    sliceFilmStrip (ImageRegistry::ioMeterImage (MeterImage::inputBar, bright), inputBarFrames, barFrameCount);
    sliceFilmStrip (ImageRegistry::ioMeterImage (MeterImage::outputBar, bright), outputBarFrames, barFrameCount);
}

void IOMeter::attachModeSwitch()
{
    modeSwitch.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    modeSwitch.setLookAndFeel (&modeSwitchLAF);
    modeSwitch.addListener (this);
    addAndMakeVisible (modeSwitch);
}

//======================================================================================================
juce::Point<float> IOMeter::parentSize() const
{
    if (auto* parent = getParentComponent())
        return { (float) parent->getWidth(), (float) parent->getHeight() };

    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        return { (float) display->totalArea.getWidth(), (float) display->totalArea.getHeight() };

    return {};
}

void IOMeter::placeRawInputToggle()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto parent = parentSize();

    refWidth = w * 2.0f / parent.x * 962.0f;
    refHeight = h * 2.0f / (parent.x * 0.427235f) * 411.0f;

    rawInputToggle.setBounds ((int) (w * 40.0f / refWidth), (int) (h * 60.0f / refHeight),
                              (int) (w * 100.0f / refWidth), (int) (h * 33.0f / refHeight));
    rawInputLAF.setGeometry ((float) rawInputToggle.getWidth(), (float) rawInputToggle.getHeight(),
                             w * 66.0f / refWidth, h * 11.0f / refHeight, 0.0f, 0.0f);
}

void IOMeter::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    meterRect = { 0.14f * w, 0.2f * h, 0.769f * w, 0.48f * h };

    // Without a size to scale by (no parent or display, or an empty meter) the switches stay put.
    const auto parent = parentSize();

    if (! (w > 0.0f && h > 0.0f && parent.x > 0.0f && parent.y > 0.0f && processor->editorHeight > 0.0))
        return;

    placeRawInputToggle();

    refWidth = w * 2.0f / parent.x * 962.0f;
    refHeight = h * 2.0f / parent.y * (float) processor->editorHeight;
    modeSwitch.setBounds ((int) (w * 205.0f / refWidth), (int) (h * 340.0f / refHeight),
                          (int) (w * 75.0f / refWidth), (int) (h * 39.0f / refHeight));
    modeSwitchLAF.setGeometry ((float) modeSwitch.getWidth(), (float) modeSwitch.getHeight(), 0.0f, 0.0f, 0.0f, 0.0f);
}

//======================================================================================================
std::vector<IOMeter::Reading> IOMeter::readings() const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto cell = [w, h] (float x, float y, float cw, float ch)
    {
        return juce::Rectangle<int> ((int) (x * w / gridWidth), (int) (y * h / gridHeight),
                                     (int) (cw * w / gridWidth), (int) (ch * h / gridHeight));
    };

    const auto peakColour = [] (float shown) { return shown >= -3.0f ? red : white; };

    std::vector<Reading> result;

    if (mode == 1)
    {
        const bool stereo = isStereo();
        result.push_back ({ juce::String (leftReductionHold.getCurrentValue(), 2), white, cell (stereo ? 273.0f : 400.0f, 287, 170, 46) });

        if (stereo)
            result.push_back ({ juce::String (rightReductionHold.getCurrentValue(), 2), white, cell (607, 287, 170, 46) });
    }
    else if (mode == 0)
    {
        const float in = inputPeakHold.getCurrentValue(), out = outputPeakHold.getCurrentValue();
        result.push_back ({ juce::String (in, 2), peakColour (in), cell (273, 287, 170, 46) });
        result.push_back ({ juce::String (out, 2), peakColour (out), cell (607, 287, 170, 46) });
    }

    result.push_back ({ juce::String (inputLevelHold.getCurrentValue(), 1), peakColour (inputLevelDb), cell (50, 30, 150, 22) });
    result.push_back ({ juce::String (outputLevelHold.getCurrentValue(), 1), peakColour (outputLevelDb), cell (750, 30, 150, 22) });
    return result;
}

void IOMeter::drawFrame (juce::Graphics& g, const FilmStrip& frames, int index, juce::Rectangle<float> area, int& drawnFrame) const
{
    drawnFrame = index;

    if (index >= 0 && index < frames.size())
        if (const auto& frame = frames.frame (index); frame.isValid())
            g.drawImage (frame, area, juce::RectanglePlacement::stretchToFit);
}

void IOMeter::drawNeedle (juce::Graphics& g, MonoEnvelopeDetector& envelope, float peakDb, const FilmStrip& frames, int& drawnFrame)
{
    const double gain = peakDb <= silentPeakDb ? 0.0 : std::pow (10.0, (double) peakDb / 20.0);
    const double e = envelope.processSample (gain);
    const double db = e > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (e)) : -100.0;
    drawFrame (g, frames, needleFrameFor ((float) db), meterRect, drawnFrame);
}

void IOMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto area = [w, h] (float x, float y, float aw, float ah)
    {
        return juce::Rectangle<float> (x * w / gridWidth, y * h / gridHeight, aw * w / gridWidth, ah * h / gridHeight);
    };

    lastDrawn = {};

    // The face sits under the needles, which repaint at every poll: kept at the meter's size.
    if (const auto& faceImage = face.frame (0); faceImage.isValid())
        scaledFace.draw (g, faceImage, getLocalBounds().toFloat());

    juce::Font font (juce::jlimit (0.1f, 10000.0f, 0.07f * h));
    font.setHorizontalScale (0.8f);
    g.setFont (font);

    // The label follows the bus layout now, as the numbers do.
    sliceFilmStrip (labelPicture (isStereo()), labelFrames, 2);

    if (mode == 1)
    {
        drawFrame (g, reductionNeedleFrames, reductionFrameFor (leftReductionDb), meterRect, lastDrawn.reductionNeedle);
        drawFrame (g, labelFrames, 1, area (180, 287, 600, 46), lastDrawn.label);
    }
    else if (mode == 0)
    {
        drawNeedle (g, outputEnvelope, outputPeakDb, outputNeedleFrames, lastDrawn.outputNeedle);
        drawNeedle (g, inputEnvelope, inputPeakDb, inputNeedleFrames, lastDrawn.inputNeedle);
        drawFrame (g, labelFrames, 0, area (180, 287, 600, 46), lastDrawn.label);
    }

    for (const auto& reading : readings())
    {
        g.setColour (reading.colour);
        g.drawFittedText (reading.text, reading.area, juce::Justification::centred, 1);
    }

    drawFrame (g, inputBarFrames, barFrameFor (inputLevelDb), area (50, 50, 25, 200), lastDrawn.inputBar);
    drawFrame (g, outputBarFrames, barFrameFor (outputLevelDb), area (880, 50, 25, 200), lastDrawn.outputBar);
}

//======================================================================================================
void IOMeter::hold (juce::LinearSmoothedValue<float>& holder, float reading, int holdTimer, int holdMs, int& released)
{
    if (holder.getCurrentValue() <= reading)
    {
        // A new (or equal) high lands at once and holds from now.
        holder.setTargetValue (reading);
        holder.skip (300);
        released = 0;
        startTimer (holdTimer, holdMs);
    }
    else if (released == 1)
    {
        holder.setTargetValue (reading);
        holder.skip (20);
    }
}

void IOMeter::timerCallback (int timerID)
{
    switch (timerID)
    {
        case pollTimer:
        {
            inputPeakDb = inputPeakSource() + peakOffsetDb;
            inputLevelDb = clampReading (inputLevelSource(), levelFloorDb, levelCeilingDb);
            inputPeakDb = clampReading (inputPeakDb, levelFloorDb, levelCeilingDb);
            hold (inputPeakHold, inputPeakDb, inputPeakHoldTimer, inputHoldMs, inputPeakReleased);
            hold (inputLevelHold, inputLevelDb, inputLevelHoldTimer, inputHoldMs, inputLevelReleased);

            outputPeakDb = outputPeakSource() + peakOffsetDb;
            outputLevelDb = clampReading (outputLevelSource(), levelFloorDb, levelCeilingDb);
            outputPeakDb = clampReading (outputPeakDb, levelFloorDb, levelCeilingDb);
            hold (outputPeakHold, outputPeakDb, outputPeakHoldTimer, outputHoldMs, outputPeakReleased);
            hold (outputLevelHold, outputLevelDb, outputLevelHoldTimer, outputHoldMs, outputLevelReleased);

            leftReductionDb = clampReading (leftReductionSource(), reductionMin, reductionMax);
            rightReductionDb = clampReading (rightReductionSource(), reductionMin, reductionMax);
            hold (leftReductionHold, leftReductionDb, leftReductionHoldTimer, reductionHoldMs, leftReductionReleased);
            hold (rightReductionHold, rightReductionDb, rightReductionHoldTimer, reductionHoldMs, rightReductionReleased);

            repaintChanges();
            break;
        }

        case inputPeakHoldTimer:      stopTimer (timerID); inputPeakReleased = 1; break;
        case outputPeakHoldTimer:     stopTimer (timerID); outputPeakReleased = 1; break;
        case inputLevelHoldTimer:     stopTimer (timerID); inputLevelReleased = 1; break;
        case outputLevelHoldTimer:    stopTimer (timerID); outputLevelReleased = 1; break;
        case leftReductionHoldTimer:  stopTimer (timerID); leftReductionReleased = 1; break;
        case rightReductionHoldTimer: stopTimer (timerID); rightReductionReleased = 1; break;
        default: break;
    }

    // The raw-input toggle means nothing in GR mode.
    if ((mode == 0 || mode == 2) && ! rawInputToggle.isVisible())
    {
        rawInputToggle.setVisible (true);
        repaint();
    }
    else if (mode == 1 && rawInputToggle.isVisible())
    {
        rawInputToggle.setVisible (false);
        repaint();
    }
}

IOMeter::Look IOMeter::currentLook() const
{
    Look look;
    look.mode = mode;
    look.stereo = isStereo();
    look.inputBar = barFrameFor (inputLevelDb);
    look.outputBar = barFrameFor (outputLevelDb);
    look.reductionNeedle = mode == 1 ? reductionFrameFor (leftReductionDb) : -1;
    look.numbers = readings();
    return look;
}

void IOMeter::repaintChanges()
{
    auto look = currentLook();

    if (! lastLook.has_value() || look.mode != lastLook->mode || look.stereo != lastLook->stereo
        || look.numbers.size() != lastLook->numbers.size())
    {
        repaint();
        lastLook = std::move (look);
        return;
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto cell = [w, h] (float x, float y, float cw, float ch)
    {
        return juce::Rectangle<float> (x * w / gridWidth, y * h / gridHeight, cw * w / gridWidth, ch * h / gridHeight)
                   .getSmallestIntegerContainer();
    };

    if (look.mode == 0 || look.reductionNeedle != lastLook->reductionNeedle)
        repaint (meterRect.getSmallestIntegerContainer());

    if (look.inputBar != lastLook->inputBar)
        repaint (cell (50, 50, 25, 200));

    if (look.outputBar != lastLook->outputBar)
        repaint (cell (880, 50, 25, 200));

    // Fitted text may reach a little beyond its box.
    for (size_t i = 0; i < look.numbers.size(); ++i)
    {
        const auto& now = look.numbers[i];
        const auto& before = lastLook->numbers[i];

        if (now.text != before.text || now.colour != before.colour || now.area != before.area)
        {
            repaint (before.area.expanded (2));
            repaint (now.area.expanded (2));
        }
    }

    lastLook = std::move (look);
}

void IOMeter::sliderValueChanged (juce::Slider* slider)
{
    if (slider != &modeSwitch)
        return;

    const double value = modeSwitch.getValue();
    mode = modeFromValue (value);
    processor->setExtraValue (value + 1.0, ParameterIDs::ioMeterModeKey, extraType);
    processor->hostNotifyRequest = true;
}

void IOMeter::buttonClicked (juce::Button* button)
{
    if (button != &rawInputToggle)
        return;

    processor->setExtraValue ((int) rawInputToggle.getToggleState() + 1, ParameterIDs::rawInputKey, extraType);
}
