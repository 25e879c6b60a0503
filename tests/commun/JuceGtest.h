#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

// Lets GoogleTest print JUCE strings and vars in its failure messages.
namespace juce
{
    inline void PrintTo (const String& texte, std::ostream* flux) { *flux << '"' << texte.toStdString() << '"'; }
    inline void PrintTo (const var& valeur, std::ostream* flux) { *flux << valeur.toString().toStdString(); }
}
