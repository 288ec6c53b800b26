# VENDRIX: set-up, build, test and demo in one place. Run as root on a fresh Debian 12 machine;
# each target installs with apt-get whatever it needs and is missing.

BUILD      ?= build
PREFIX     ?= /usr/local
DESTDIR    ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
# websocketd and fonts-dejavu-core: vendrix-admin web and its page; chromium and
# python3-websocket: the page's tests in a headless browser; nginx-light: the test of the web
# server behind the manual's proxy.
# socat and telnet: the end-to-end test of the raw telnet recipe, and make demo-remote.
# python3-dbf, python3-dbfread, shapelib: independent DBF writers and readers for the tests of
# vendrix-admin; libshp-dev: its import; gdal-bin (ogr2ogr): tables in other code pages.
# openssh-server, openssh-client: callers over SSH through a real sshd on loopback.
PACKAGES   := cmake ninja-build g++ pkg-config libgtest-dev libvterm-dev man-db groff-base \
              socat telnet python3-dbf python3-dbfread shapelib libshp-dev \
              websocketd fonts-dejavu-core chromium python3-websocket nginx-light gdal-bin \
              openssh-server openssh-client
# debhelper, dpkg-dev, lintian: make deb, and the test that builds the package.
DEB_PACKAGES := debhelper dpkg-dev lintian

SANITIZE_BUILD ?= build-asan

PORT       ?= 2323
WEB_PORT   ?= 8080

.PHONY: all setup build test test-fast test-sanitize bench demo demo-remote demo-web demo-tables install deb clean

all: build

# Installs the Debian packages that are missing (apt-get as root, or through sudo).
setup:
	@missing=""; for p in $(PACKAGES) $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi; \
	  $$SUDO apt-get update -qq || true; \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

$(BUILD)/build.ninja: | setup
	cmake -G Ninja -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

build: setup $(BUILD)/build.ninja
	ninja -C $(BUILD)

# Every test, then every test again built with AddressSanitizer and UndefinedBehaviorSanitizer.
# Each pass also runs every test program whole, in order and shuffled (see tests/CMakeLists.txt).
test: test-fast test-sanitize

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

test-sanitize: setup
	cmake -G Ninja -S . -B $(SANITIZE_BUILD) -DVENDRIX_SANITIZE=ON
	ninja -C $(SANITIZE_BUILD)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j$(JOBS)

# Every benchmark beside its peer, in one run, on a release build (see bench/README.md); GDAL's
# ogr2ogr writes the big table.
RELEASE_BUILD ?= build-release
bench: setup
	@command -v ogr2ogr >/dev/null || { if [ "$$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi; \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq gdal-bin; }
	cmake -G Ninja -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release
	ninja -C $(RELEASE_BUILD) vendrix bench_catalog bench_serial_idle
	@sh bench/run-bench.sh $(RELEASE_BUILD)

# Runs the door in local mode on a scratch copy of the demo catalogue.
demo: build
	@sh demo/run-demo.sh $(BUILD)/vendrix

# Writes the demo's tables (demo/*.DBF) again from demo/csv/*.csv with vendrix-admin import.
demo-tables: build
	@sh demo/make_demo.sh $(BUILD)/vendrix-admin

# Serves the demo on telnet://localhost:$(PORT), one door process per connection.
demo-remote: build
	@sh demo/serve-telnet.sh $(BUILD)/vendrix $(PORT)

# Serves the demo to web browsers on http://localhost:$(WEB_PORT), one call per connection.
demo-web: build
	@sh demo/serve-web.sh $(BUILD)/vendrix-admin $(WEB_PORT)

# Installs the program, the manual page and the demo files under $(DESTDIR)$(PREFIX).
install: build
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)

# The Debian package vendrix_<version>_<arch>.deb, here, built with debhelper in a copy of
# the tree under $(BUILD)/deb and checked with lintian --pedantic (no error, warning or
# pedantic tag; debian/vendrix.lintian-overrides holds the shop's own words).
deb: setup
	@deb="$$(sh debian/build-deb.sh . $(BUILD)/deb)" && cp "$$deb" . && \
	  lintian --pedantic --fail-on error,warning,pedantic "$$(basename "$$deb")" && echo "$$(basename "$$deb")"

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(RELEASE_BUILD)
