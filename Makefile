# The two commands of the README:
#   make run    installs what is missing, builds, and starts the game
#   make test   installs what is missing, builds, and runs every test
# Everything else goes through CMake (CMakePresets.json).

PACKAGES := cmake make g++ pkg-config libsdl2-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev seabios \
            xvfb xdotool x11-apps x11-xkb-utils x11-utils xkb-data matchbox-window-manager libx11-dev
JOBS := $(shell nproc 2>/dev/null || echo 2)
DATA_DIR := $(if $(XDG_DATA_HOME),$(XDG_DATA_HOME),$(HOME)/.local/share)/zelko

.PHONY: run test deps build bench clean

deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:$$missing"; \
	  if [ "$$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi; \
	  $$sudo apt-get update -q && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -q $$missing; \
	fi

build: deps
	cmake --preset default $(CMAKE_FLAGS)
	cmake --build --preset default -j $(JOBS)

# The game runs in the player's data folder; the delivered files are copied
# there only when the folder lacks them, so a player's settings and times stay.
run: build
	@mkdir -p "$(DATA_DIR)"
	@for f in asetus.dat 301.dat 501.dat; do \
	  [ -e "$(DATA_DIR)/$$f" ] || cp "data/$$f" "$(DATA_DIR)/$$f"; \
	done
	cd "$(DATA_DIR)" && "$(CURDIR)/build/default/zelko"

# Every test twice: the optimised build, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
test: build
	ctest --preset default -j $(JOBS)
	cmake --preset sanitize $(CMAKE_FLAGS)
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

bench: build
	bench/run_all.sh build/default

clean:
	rm -rf build
