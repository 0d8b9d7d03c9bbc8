// The game as a web page: the program on the web host, in a folder kept in
// the browser's storage and seeded from the delivered files on the first
// visit. When a run ends (the exit screen, the fatal error report) its last
// screen stays on the page, and a key starts the game again.
#include <unistd.h>

#include <exception>
#include <string>

#include "common/program_end.hpp"
#include "device/machine.hpp"
#include "host/web/web_host.hpp"
#include "program/state.hpp"
#include "shell/shell.hpp"

int main() {
    zelko::host::WebHost host;
    // The name entry is the key wait under its prompt "Kirjoita nimesi" on
    // the game screen: there the page opens a phone's keyboard.
    host.set_text_probe([] {
        return zelko::device::mode() == 12 &&
               zelko::device::row_text(21).find(" Kirjoita nimesi ") != std::string::npos;
    });
    try {
        host.open_storage("/zelko", "/delivered", {"asetus.dat", "301.dat", "501.dat"});
        if (chdir("/zelko") != 0) {
            host.show_failure("Zelko ei voi avata kansiotaan.");
            return zelko::exit_code(zelko::ExitStatus::fatal_error);
        }
        for (;;) {
            const int status = zelko::device::run(host, [] {
                zelko::program::resetvariables();
                zelko::mainprogram();
            });
            host.offer_restart(status);
        }
    } catch (const std::exception& e) {
        host.show_failure(std::string("Zelko pysähtyi: ") + e.what());
        return zelko::exit_code(zelko::ExitStatus::fatal_error);
    }
}
