# The two commands of the README:
#   make run    installs what is missing, builds the game, and starts it
#   make test   installs what is missing, builds, and runs every test
# and for packagers and players who build it themselves:
#   make package     a Debian package (build/package/zelko_<version>_<arch>.deb)
#   make install     cmake --install under PREFIX (default /usr/local)
#   make uninstall   removes exactly what make install put under PREFIX
# Everything else goes through CMake (CMakePresets.json).

# The Debian packages, by purpose. Each command installs only what it uses.
# Building and running the game:
RUN_PACKAGES := cmake make g++ pkg-config libsdl2-dev libpng-dev libgif-dev libx11-dev seabios
# The tests add GoogleTest and Google Benchmark, the X tools the real-window
# tests drive the game with, faketime, and acl (setfacl, getfacl):
TEST_TOOLS := libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-apps x11-xkb-utils x11-utils xkb-data \
              matchbox-window-manager faketime acl
# The web page adds emscripten and nodejs; its tests a browser:
WEB_TOOLS := emscripten nodejs
BROWSER := chromium
# The Debian package adds dpkg-dev (dpkg-buildflags, dpkg-shlibdeps,
# dpkg-parsechangelog) and nothing of the tests or the page.
PACKAGE_TOOLS := dpkg-dev

JOBS := $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
PACKAGE_DIR := build/package
INSTALL_DIR := build/install

.PHONY: run test build bench clean package install uninstall
.PHONY: web web-run web-test
.PHONY: deps deps-run deps-test deps-web deps-package

# Installs the Debian packages of $(1) that are missing.
define install_missing
	@missing=""; for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:$$missing"; \
	  if [ "$$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi; \
	  $$sudo apt-get update -q && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -q $$missing; \
	fi
endef

deps-run:
	$(call install_missing,$(RUN_PACKAGES))
deps-test:
	$(call install_missing,$(RUN_PACKAGES) $(TEST_TOOLS) $(WEB_TOOLS) $(BROWSER))
deps-web:
	$(call install_missing,$(RUN_PACKAGES) $(WEB_TOOLS))
deps-package:
	$(call install_missing,$(RUN_PACKAGES) $(PACKAGE_TOOLS))
# Everything a developer uses.
deps: deps-test deps-package

# Prints a list, for CI: make -s print-RUN_PACKAGES
print-%:
	@echo $($*)

build: deps-test
	cmake --preset default -DZELKO_TESTS=ON $(CMAKE_FLAGS)
	cmake --build --preset default -j $(JOBS)

# Only the game is built; it plays in the player's folder, which it makes and
# fills itself (see the README). Without GoogleTest installed the build tree
# leaves the tests out.
run: deps-run
	cmake --preset default $(CMAKE_FLAGS)
	cmake --build --preset default -j $(JOBS) --target zelko
	build/default/zelko

# Every test twice: the optimised build, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
test: build
	ctest --preset default -j $(JOBS)
	cmake --preset sanitize -DZELKO_TESTS=ON $(CMAKE_FLAGS)
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)
	$(MAKE) web-test

# The game as a static web page in build/web (index.html, zelko.js, zelko.wasm).
# emscripten's tools need Debian's acorn, which lives in /usr/share/nodejs.
web: deps-web
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build/web-obj $(CMAKE_FLAGS)
	NODE_PATH=/usr/share/nodejs cmake --build build/web-obj -j $(JOBS)

# Local play at http://127.0.0.1:8000/ (Ctrl+C stops the server).
web-run: web
	@echo "Zelko: http://127.0.0.1:8000/"
	cd build/web && python3 -m http.server 8000 --bind 127.0.0.1

# The page in headless Chromium, against the runner's shots (zelko-headless).
web-test: web build
	cd tests/web && { [ -d node_modules ] || npm ci --no-audit --no-fund; } && node --test web_test.js

bench: build
	bench/run_all.sh build/default

# A build for /usr with Debian's own flags (optimised, hardened) and no
# tests, then CPack's DEB generator (dependencies from dpkg-shlibdeps).
# Debian keeps games in /usr/games. The version is the top entry's of
# dist/changelog. The same sources give the same bytes, whoever owns the
# checkout and whatever the umask:
# - SOURCE_DATE_EPOCH, unless given, is the last commit's time, and every
#   time stamp in the package is that. git is asked with this folder marked
#   safe, so that a checkout another user owns (a packager's build user, a
#   container) answers too: building the tree runs its code anyway, so
#   trusting its git config adds no risk. Only where git cannot answer (no
#   git, no checkout of its own here, another error) is it the date of the
#   changelog's top entry, and the console says so and why.
# - The installed files and folders have modes of their own (cmake/dist.cmake),
#   but CMake masks the folders it makes with the umask, and cpack gives the
#   .deb's members the umask's modes: cpack runs under umask 022.
# Where the release's tag v<version> exists, it must point at a commit whose
# changelog names that version.
package: deps-package
	@set -e; export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	git_here() { git -c safe.directory="$(CURDIR)" -C "$(CURDIR)" "$$@"; }; \
	version="$$(dpkg-parsechangelog -l dist/changelog -SVersion)"; \
	why=""; \
	if ! command -v git >/dev/null 2>&1; then \
	  why="git is not installed"; \
	elif ! top="$$(git_here rev-parse --show-toplevel 2>&1)"; then \
	  why="$$(printf '%s\n' "$$top" | head -1)"; \
	elif [ "$$top" != "$(CURDIR)" ]; then \
	  why="$(CURDIR) is no checkout of its own but lies in $$top"; \
	elif ! committed="$$(git_here log -1 --format=%ct 2>&1)"; then \
	  why="$$(printf '%s\n' "$$committed" | head -1)"; \
	fi; \
	if [ -z "$$why" ] && git_here rev-parse -q --verify "refs/tags/v$$version" >/dev/null; then \
	  tagged="$$(git_here rev-parse -q --verify "v$$version^{commit}")" || \
	    { echo "make package: the tag v$$version points at no commit" >&2; exit 1; }; \
	  released="$$(git_here show "$$tagged:dist/changelog" | dpkg-parsechangelog -l - -SVersion)"; \
	  [ "$$released" = "$$version" ] || \
	    { echo "make package: the tag v$$version is on $$tagged, whose changelog names $$released" >&2; exit 1; }; \
	fi; \
	if [ -n "$${SOURCE_DATE_EPOCH:-}" ]; then \
	  echo "SOURCE_DATE_EPOCH=$$SOURCE_DATE_EPOCH (given)"; \
	elif [ -z "$$why" ]; then \
	  SOURCE_DATE_EPOCH="$$committed"; \
	  echo "SOURCE_DATE_EPOCH=$$SOURCE_DATE_EPOCH (the last commit's time)"; \
	else \
	  SOURCE_DATE_EPOCH="$$(dpkg-parsechangelog -l dist/changelog -STimestamp)"; \
	  echo "make package: git cannot give the last commit's time: $$why" >&2; \
	  echo "SOURCE_DATE_EPOCH=$$SOURCE_DATE_EPOCH (the date of zelko $$version in dist/changelog)"; \
	fi; \
	export SOURCE_DATE_EPOCH; \
	set -x; \
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
	    -DZELKO_INSTALL_BINDIR=games -DZELKO_TESTS=OFF $(CMAKE_FLAGS); \
	cmake --build $(PACKAGE_DIR) -j $(JOBS) --target zelko zelko-headless zelko-dist; \
	cd $(PACKAGE_DIR); umask 022; cpack -G DEB

# cmake --install under PREFIX from a build of its own, configured for that
# prefix and without the tests; make uninstall removes what its manifest
# lists. Root's rights only when the prefix needs them (sudo make install).
install: deps-run
	cmake -S . -B $(INSTALL_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$(abspath $(PREFIX))" \
	  -DZELKO_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(INSTALL_DIR) -j $(JOBS) --target zelko zelko-headless zelko-dist
	cmake --install $(INSTALL_DIR) --prefix "$(abspath $(PREFIX))"

uninstall:
	cmake -DMANIFEST=$(INSTALL_DIR)/install_manifest.txt -DPREFIX="$(abspath $(PREFIX))" -P cmake/uninstall.cmake

clean:
	rm -rf build
