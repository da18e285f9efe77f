// Test entry point shared by the test executables.
// Every test process gets a fresh, empty HOME so that nothing a test does (the preset folder
// under the documents folder above all) can touch the user's files.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace
{
    std::string makeFreshHome()
    {
        const char* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/w37-test-home-XXXXXX";

        if (mkdtemp (pattern.data()) == nullptr)
        {
            std::perror ("mkdtemp");
            std::exit (2);
        }

        return pattern;
    }

    class JuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override    { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { juce.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    };
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const auto home = makeFreshHome();
    setenv ("HOME", home.c_str(), 1);
    unsetenv ("XDG_DOCUMENTS_DIR");
    unsetenv ("XDG_CONFIG_HOME");

    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    const int result = RUN_ALL_TESTS();

    if (std::getenv ("W37_KEEP_TEST_HOME") == nullptr)
        juce::File (home).deleteRecursively();

    return result;
}
