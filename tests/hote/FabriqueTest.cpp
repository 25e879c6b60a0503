// The module's factory as a VST3 host reads it, straight through the SDK's interfaces.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <cstring>

using namespace Steinberg;

namespace
{
    // The bundle at VELTO_VST3_CHEMIN is searched only in its Contents/x86_64-linux folder, so
    // this path exists only for an x86-64 Linux build.
    juce::File fichierModule()
    {
        return juce::File (VELTO_VST3_CHEMIN).getChildFile ("Contents/x86_64-linux/Velto.so");
    }

    /** The module opened as a Linux host opens it: ModuleEntry, then the factory, then ModuleExit. */
    struct ModuleOuvert
    {
        juce::DynamicLibrary bibliotheque;
        IPluginFactory* fabrique = nullptr;

        // Leaves fabrique null when the library does not open, when either entry point is missing,
        // or when ModuleEntry returns false; ModuleEntry gets the library's native handle, and
        // tests check fabrique against null before using it.
        ModuleOuvert()
        {
            if (! bibliotheque.open (fichierModule().getFullPathName()))
                return;
            using Entree = bool (*) (void*);
            using Fabrique = IPluginFactory* (*)();
            auto entree = reinterpret_cast<Entree> (bibliotheque.getFunction ("ModuleEntry"));
            auto obtenir = reinterpret_cast<Fabrique> (bibliotheque.getFunction ("GetPluginFactory"));
            if (entree != nullptr && obtenir != nullptr && entree (bibliotheque.getNativeHandle()))
                fabrique = obtenir();
        }

        // The factory is released before ModuleExit runs, in the reverse order of opening.
        // ModuleExit is called whenever the symbol exists, even if no factory was obtained. The
        // library itself is closed afterwards, when bibliotheque is destroyed after this body.
        ~ModuleOuvert()
        {
            if (fabrique != nullptr)
                fabrique->release();
            using Sortie = bool (*)();
            if (auto sortie = reinterpret_cast<Sortie> (bibliotheque.getFunction ("ModuleExit")))
                sortie();
        }
    };
}

TEST (Fabrique, IdentiteDuModule)
{
    ASSERT_TRUE (fichierModule().existsAsFile()) << fichierModule().getFullPathName();

    ModuleOuvert module;
    ASSERT_NE (module.fabrique, nullptr);

    PFactoryInfo info;
    ASSERT_EQ (module.fabrique->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Corvane");
    EXPECT_NE (info.flags & PFactoryInfo::kUnicode, 0);

    IPluginFactory2* fabrique2 = nullptr;
    // queryInterface hands back a second reference, so fabrique2 is released at the end on its
    // own, apart from the factory that ModuleOuvert releases.
    ASSERT_EQ (module.fabrique->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&fabrique2)), kResultOk);
    ASSERT_NE (fabrique2, nullptr);

    // Exactly two classes, the processor and then the controller, in the order of the categories
    // array below.
    ASSERT_EQ (fabrique2->countClasses(), 2);

    // On this platform the class ids hold the two four-character codes in their last eight bytes.
    const char* categories[] = { "Audio Module Class", "Component Controller Class" };
    for (int32 i = 0; i < 2; ++i)
    {
        PClassInfo2 classe;
        ASSERT_EQ (fabrique2->getClassInfo2 (i, &classe), kResultOk);
        EXPECT_STREQ (classe.category, categories[i]);
        EXPECT_STREQ (classe.name, "Velto");
        EXPECT_STREQ (classe.subCategories, "Fx|Dynamics");
        EXPECT_STREQ (classe.version, "1.0.0");
        EXPECT_STREQ (classe.vendor, "Corvane");
        // rfind from position 0 can only match at the start, so this checks that sdkVersion begins
        // with "VST 3.".
        EXPECT_EQ (std::string (classe.sdkVersion).rfind ("VST 3.", 0), 0u) << classe.sdkVersion;
        EXPECT_EQ (std::memcmp (classe.cid + 8, "CrvnVlto", 8), 0);
    }

    fabrique2->release();
}

// Only looks up the three symbols a Linux host needs, without calling any of them.
TEST (Fabrique, ExporteLesPointsDEntreeLinux)
{
    juce::DynamicLibrary bibliotheque;
    ASSERT_TRUE (bibliotheque.open (fichierModule().getFullPathName()));
    for (auto* nom : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE (bibliotheque.getFunction (nom), nullptr) << nom;
}
