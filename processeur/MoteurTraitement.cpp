#include "processeur/Moteur.h"

void Moteur::traiter (float* const*, int, int, const Reglages&, const float* const*, int) noexcept
{
}
