# Builds both front-panel modules against a kernel build tree:
#   make KERNEL_DIR=/path/to/kernel/build ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf-
# The rules for the modules themselves are in Kbuild.
KERNEL_DIR ?= /lib/modules/$(shell uname -r)/build

all: modules

modules clean:
	$(MAKE) -C $(KERNEL_DIR) M=$(CURDIR) $@

.PHONY: all modules clean
