#pragma once

// The network ports of a test process, chosen when it starts: two test runs on one machine, or a
// program that holds some port, must not meet. Header only, so that every test and benchmark
// main can use it, the host test's included (it links none of the plug-in's code).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

namespace essai
{
    namespace detail
    {
        /** A socket bound to 127.0.0.1:port without SO_REUSEADDR, or -1 when the port is taken
            (a listener, a bound socket, even a connection still in TIME_WAIT). */
        inline int lier (int port)
        {
            const auto s = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (s < 0)
                return -1;

            sockaddr_in adresse {};
            adresse.sin_family = AF_INET;
            adresse.sin_port = htons ((uint16_t) port);
            adresse.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

            if (::bind (s, reinterpret_cast<sockaddr*> (&adresse), sizeof (adresse)) != 0)
            {
                ::close (s);
                return -1;
            }
            return s;
        }
    }

    /** Reserves six consecutive free loopback ports for the network member of this process and
        sets "CORVANE_PORT_ESSAI" to the first. Call it first thing in main: the member reads the
        variable once per process.

        Ports are taken in blocks of eight below 32768, where Linux's ephemeral range begins (a
        connect to a port without a listener up there can land on its own socket). The block's
        last port stays bound, not listening, for the life of the process: another process that
        reserves the same way cannot take that block, even before this one listens on any port.
        Returns the base port, or 0 when no block was free (the variable is then left alone). */
    inline int reserverPortsEssai()
    {
        constexpr int taillePlage = 6;
        constexpr int tailleBloc = 8;
        constexpr int premierBloc = 20000 / tailleBloc;
        constexpr int dernierBloc = 32768 / tailleBloc - 1;

        std::mt19937 hasard (std::random_device {}());
        std::uniform_int_distribution<int> bloc (premierBloc, dernierBloc);

        for (int tentative = 0; tentative < 4000; ++tentative)
        {
            const auto base = bloc (hasard) * tailleBloc;

            // Kept open on purpose: the claim on the block lasts as long as the process.
            const auto jeton = detail::lier (base + tailleBloc - 1);
            if (jeton < 0)
                continue;

            bool libres = true;
            for (int i = 0; i < taillePlage && libres; ++i)
            {
                const auto s = detail::lier (base + i);
                libres = s >= 0;
                if (s >= 0)
                    ::close (s);
            }

            if (! libres)
            {
                ::close (jeton);
                continue;
            }

            ::setenv ("CORVANE_PORT_ESSAI", std::to_string (base).c_str(), 1);
            return base;
        }

        return 0;
    }
}
