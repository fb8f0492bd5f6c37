# The README's two commands: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test package bench sanitize soak clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DQUORVEL_TESTS=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/src/app/quorvel

# Browser and window tests need a display: start Xvfb when there is none. The format check
# applies once the tree is formatted and .format-enforced exists at the root; the layer check
# (which package may include which) always.
test: build
	@if [ -e .format-enforced ]; then bash scripts/check-format; fi
	@bash scripts/check-layers
	@bash scripts/run-tests $(BUILD) $(JOBS)

# The Debian package, from the build above: $(BUILD)/quorvel_<version>_amd64.deb.
package: build
	@cd $(BUILD) && cpack -G DEB

bench: deps
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@bash scripts/run-bench $(BUILD)-bench

# Not run by CI: a week of timer launches with faults injected, against the fake sites
# (SOAK_DAYS, SOAK_SEED; about an hour for the default 7 days).
soak: configure
	@cmake --build $(BUILD) -j $(JOBS) --target soak
	@bash scripts/run-soak $(BUILD)

# Not run by CI: the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer (with
# its float-to-integer overflow check, which -fsanitize=undefined leaves out),
# then the DevTools, browser, driver, server and base tests built with ThreadSanitizer. Both always run;
# the target fails when either did.
TSAN_TESTS := test_base test_cdp test_cdp_page test_browser test_naukri_driver test_ui
sanitize: deps
	@rc=0; \
	cmake -S . -B $(BUILD)-asan -G Ninja -DQUORVEL_TESTS=ON -DQUORVEL_SANITIZE=address,undefined,float-cast-overflow >/dev/null && \
	cmake --build $(BUILD)-asan -j $(JOBS) && \
	ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	bash scripts/run-tests $(BUILD)-asan $(JOBS) || rc=1; \
	cmake -S . -B $(BUILD)-tsan -G Ninja -DQUORVEL_TESTS=ON -DQUORVEL_SANITIZE=thread >/dev/null && \
	cmake --build $(BUILD)-tsan -j $(JOBS) --target $(TSAN_TESTS) && \
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	setarch -R bash scripts/run-tests $(BUILD)-tsan $(JOBS) -L ':($(shell echo $(TSAN_TESTS) | tr ' ' '|'))$$' || rc=1; \
	exit $$rc

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-tsan
