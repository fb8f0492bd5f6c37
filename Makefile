# The README's two commands: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DQUORVEL_TESTS=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/src/app/quorvel

# Browser and window tests need a display: start Xvfb when there is none.
test: build
	@bash scripts/run-tests $(BUILD) $(JOBS)

bench: deps
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $$(find $(BUILD)-bench/bench -type f -executable -name 'bench_*' | sort); do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(BUILD)-bench
