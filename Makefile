# Builds both front-panel modules against a kernel build tree:
#   make KERNEL_DIR=/path/to/kernel/build ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- \
#        KBUILD_EXTRA_SYMBOLS=/path/to/gpio-driver/Module.symvers
# KBUILD_EXTRA_SYMBOLS names the Module.symvers of the board's GPIO driver,
# which exports the MDrv_GPIO_* pad operations the modules import; without it
# modpost cannot check them (4.9 warns '"MDrv_GPIO_..." undefined!', newer
# kernels stop with an error). The rules for the modules are in Kbuild.
KERNEL_DIR ?= /lib/modules/$(shell uname -r)/build

all: modules

modules clean: kernel-dir
	$(MAKE) -C $(KERNEL_DIR) M=$(CURDIR) $@

kernel-dir:
	@if [ ! -f "$(KERNEL_DIR)/Makefile" ]; then \
		echo "No kernel build tree at $(KERNEL_DIR)." >&2; \
		echo "Set KERNEL_DIR to the build tree of the kernel the modules are for, e.g." >&2; \
		echo "  make KERNEL_DIR=/path/to/board/kernel/build ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- \\" >&2; \
		echo "       KBUILD_EXTRA_SYMBOLS=/path/to/gpio-driver/Module.symvers" >&2; \
		exit 1; \
	fi
	@if [ -z "$(filter clean,$(MAKECMDGOALS))" ] && [ -z "$(KBUILD_EXTRA_SYMBOLS)" ]; then \
		echo "note: KBUILD_EXTRA_SYMBOLS is not set, so modpost does not know the GPIO driver's" >&2; \
		echo "      MDrv_GPIO_* symbols: 4.9 warns they are undefined, newer kernels fail." >&2; \
	fi

.PHONY: all modules clean kernel-dir
