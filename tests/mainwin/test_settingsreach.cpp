// Settings that reach the code reading them as soon as they change, in the
// whole window: the letter and word gaps counted by the text generator's time
// limit, and the plug-ins of a reloaded settings file.
#include "WindowFixture.h"
#include "engine/EngineMessages.h"
#include "engine/Tcwkeyer.h"
#include "mainwin/Frmmanip.h"
#include "plugins/PluginLog.h"
#include "training/Gentext.h"

#include <QAction>
#include <QPushButton>
#include <QSlider>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace {

class SettingsReachTest : public vyrtest::WindowFixture {
protected:
    std::unique_ptr<TfrmAutoManip> start()
    {
        auto w = std::make_unique<TfrmAutoManip>("VyrTest", vyrtest::kWindowBinDir, options());
        w->openConfDlg = [this](const std::string &) { return openAnswer; };
        w->show();
        EXPECT_TRUE(w->initDone) << w->FailedStep();
        return w;
    }

    std::optional<std::string> openAnswer;
};

// How long the keyer takes for text at 20 wpm with the window's gaps [ms].
std::int64_t keyedMs(const TfrmAutoManip &w, const std::string &text)
{
    TCWContext context;
    context.text = text.c_str();
    context.length = static_cast<int>(text.size());
    context.wpm = 20;
    context.charGap = w.tbEspInterCar->value();
    context.wordGap = w.tbEspInterMots->value();
    return TCWKeyer::MeasureMs(&context);
}

// Letter groups under a limit of one minute at 20 wpm, as the generator
// window draws them, plain: no line ends, VVV or cross around them.
std::string oneMinuteOfGroups()
{
    TGenSettings s;
    s.txtNbGroupes = "100000";
    s.chkTimeGroups = true;
    s.txtMGroups = "01";
    s.txtSGroups = "00";
    s.chkRetCharBefore = s.chkVVV = s.chkPlus = s.chkRetCharAfter = false;
    TGenRandom random;
    random.Seed(7);
    std::string out;
    GenerateGroups(s, {}, 20, random, out);
    return out;
}

TEST_F(SettingsReachTest, TheTimeLimitCountsTheGapsOfTheKeyerPanelFromEachChangeOn)
{
    const std::string gaps614 =
        "[ManipParam]\r\nManip_Com_Port=0\r\nInterCharSpace=6\r\nInterWordSpace=14\r\n";
    vyrtest::writeFile(dataDir + "vyrCw.ini", gaps614);
    const std::string other = tmp.file("gaps.ini");
    vyrtest::writeFile(other,
                       "[ManipParam]\r\nManip_Com_Port=0\r\nInterCharSpace=4\r\nInterWordSpace=10\r\n");
    auto w = start();

    struct Step {
        const char *what;
        std::function<void(TfrmAutoManip &)> act;
        int charGap, wordGap; // [dot units] the sliders show afterwards
    };
    const Step steps[] = {
        {"the gaps of the settings loaded at start-up", [](TfrmAutoManip &) {}, 6, 14},
        {"both sliders moved",
         [](TfrmAutoManip &m) {
             m.tbEspInterCar->setValue(2);
             m.tbEspInterMots->setValue(20);
         },
         2, 20},
        {"the Default button", [](TfrmAutoManip &m) { m.cmdSpcDefault->click(); }, 3, 7},
        {"the main settings file reloaded", [](TfrmAutoManip &m) { trigger(m, "mnuLoadConfig"); }, 6, 14},
        {"another settings file loaded",
         [&](TfrmAutoManip &m) {
             openAnswer = other;
             trigger(m, "mnuLoadConfigFrom");
         },
         4, 10},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*w);
        ASSERT_EQ(w->tbEspInterCar->value(), step.charGap);
        ASSERT_EQ(w->tbEspInterMots->value(), step.wordGap);
        const std::string text = oneMinuteOfGroups();
        // The limit ends the text inside its last group: keyed, it lasts the
        // minute to within the longest group and the gap after it.
        std::int64_t groupMs = 0;
        std::istringstream groups(text);
        for (std::string g; groups >> g;)
            groupMs = std::max(groupMs, keyedMs(*w, g + " "));
        EXPECT_NEAR(static_cast<double>(keyedMs(*w, text)), 60000.0, static_cast<double>(groupMs));
    }
    w->close();
}

std::string pluginLog(const IPlugin *p, bool reset = false)
{
    return vyrtest::ReadPluginLog(p->module, reset);
}

int linesStarting(const std::string &log, const std::string &start)
{
    int n = 0;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);)
        n += l.rfind(start, 0) == 0;
    return n;
}

TEST_F(SettingsReachTest, APluginNewlyListedWorksAfterAReloadAndNoneIsCalledTwice)
{
    const std::string listed =
        "[DefaultPathNames]\r\nPlugins=TestPlugins\r\n[ManipParam]\r\nManip_Com_Port=0\r\n"
        "[PluginList]\r\np1=vyrtestplugin_full.so\r\n";
    vyrtest::writeFile(dataDir + "vyrCw.ini", listed);
    auto w = start();
    ASSERT_EQ(w->plugins.Count(), 1u);
    const IPlugin *first = w->plugins.At(0);
    ASSERT_TRUE(pumpUntil([&] { return pluginLog(first).find("init") != std::string::npos; }));
    pluginLog(first, true);

    // The same file with a second plug-in, reloaded and loaded from: the new
    // one joins the list once, the first one stays alone.
    vyrtest::writeFile(dataDir + "vyrCw.ini", listed + "p2=vyrtestplugin_highonly.so\r\n");
    trigger(*w, "mnuLoadConfig");
    ASSERT_EQ(w->plugins.Count(), 2u);
    const IPlugin *second = w->plugins.At(1);
    EXPECT_EQ(second->status, -7);
    pluginLog(second, true);
    openAnswer = dataDir + "vyrCw.ini";
    trigger(*w, "mnuLoadConfigFrom");
    trigger(*w, "mnuLoadConfig");
    EXPECT_EQ(w->plugins.Count(), 2u);

    ASSERT_TRUE(w->PostPlugin(UM_PLG_CHAR, 'A', 0));
    ASSERT_TRUE(w->PostPlugin(UM_PLG_CHAR, 'B', 0));
    ASSERT_TRUE(pumpUntil([&] {
        return pluginLog(first).find(" 66 0\n") != std::string::npos &&
               pluginLog(second).find(" 66 0\n") != std::string::npos;
    })) << pluginLog(first)
        << pluginLog(second);
    // The close ends the plug-in thread: nothing is on its way any more.
    w->close();
    const std::string character = "high " + std::to_string(peChar) + " ";
    for (const IPlugin *p : {first, second}) {
        const std::string log = pluginLog(p);
        EXPECT_EQ(linesStarting(log, character), 2) << log;
        EXPECT_NE(log.find(" 65 0\n"), std::string::npos) << log;
    }
    EXPECT_EQ(linesStarting(pluginLog(first), "close"), 1);
}

} // namespace
