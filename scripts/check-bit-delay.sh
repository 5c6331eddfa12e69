#!/usr/bin/env bash
# Checks the key LED link's bit delay as the compiler built it: the spin must
# run exactly 51 decrements and 50 no-operations. A host benchmark cannot see
# this, because the count lives in the compiled ARM code, so this script
# disassembles mbi6023_bit_delay from each Thumb-2 object and runs the
# disassembly on a small interpreter of the few instructions such a loop is
# made of, counting what executes. Anything it does not know fails the check.
#
#   scripts/check-bit-delay.sh [object.o ...]
#
# Default: keypad/mbi6023_link.o of every kernel build scripts/build-modules.sh
# has left in build/.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${PANEL_BUILD:-$top/build}
prefix=arm-linux-gnueabihf-
symbol=mbi6023_bit_delay
want_decrements=51
want_nops=50

say() { printf 'check-bit-delay: %s\n' "$*" >&2; }

. "$top/scripts/lib/ensure-packages.sh"
command -v "${prefix}objdump" >/dev/null || ensure_packages binutils-arm-linux-gnueabihf

objects=("$@")
if [ ${#objects[@]} -eq 0 ]; then
	for v in 4.9-headers 4.9 6.1 6.12; do
		[ -f "$build/src-$v/keypad/mbi6023_link.o" ] &&
			objects+=("$build/src-$v/keypad/mbi6023_link.o")
	done
	[ ${#objects[@]} -gt 0 ] || { say "no objects in $build; run scripts/build-modules.sh first"; exit 1; }
fi

# Runs the disassembly on stdin; prints "decrements nops instructions" or
# an error on stderr.
interpret() {
	perl -e '
	use strict; use warnings;
	my (@addr, %at, @insn);
	while (<STDIN>) {
		next unless /^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+)\s*([^@;]*)/;
		my ($a, $op, $args) = (hex $1, $2, $3);
		$args =~ s/\s+$//;
		$args =~ s/\s*<[^>]*>$//;
		$at{$a} = scalar @insn;
		push @insn, [$a, $op, [map { s/^\s+|\s+$//gr } split /,/, $args]];
	}
	die "no instructions\n" unless @insn;
	my %reg;
	my $z;
	my ($dec, $nop, $steps, $pc) = (0, 0, 0, 0);
	my $val = sub {
		my $x = shift;
		return $x =~ /^#(-?(?:0x[0-9a-f]+|\d+))$/ ? ($1 =~ /^-?0x/ ? hex($1) : $1) :
		    defined $reg{$x} ? $reg{$x} : die "read of unset register $x\n";
	};
	my $jump = sub {
		my $t = hex shift;
		die sprintf("branch out of the function to %x\n", $t) unless exists $at{$t};
		$pc = $at{$t};
	};
	while (1) {
		die "more than 100000 steps: no end\n" if ++$steps > 100000;
		die "ran off the end of the function\n" if $pc >= @insn;
		my ($a, $op, $o) = @{$insn[$pc++]};
		(my $base = $op) =~ s/\.[nw]$//;
		if ($base =~ /^movw?s?$/) {
			$reg{$o->[0]} = $val->($o->[1]) & 0xffffffff;
			$z = $reg{$o->[0]} == 0 if $base =~ /s$/;
		} elsif ($base =~ /^subs?$/) {
			my ($d, $n, $m) = @$o == 2 ? ($o->[0], $o->[0], $o->[1]) : @$o;
			die "sub by $m at " . sprintf("%x", $a) . ": not a decrement\n" unless $m eq "#1";
			$reg{$d} = ($val->($n) - 1) & 0xffffffff;
			$z = $reg{$d} == 0 if $base eq "subs";
			$dec++;
		} elsif ($base eq "uxth") {
			$reg{$o->[0]} = $val->($o->[1]) & 0xffff;
		} elsif ($base eq "cmp") {
			$z = (($val->($o->[0]) - $val->($o->[1])) & 0xffffffff) == 0;
		} elsif ($base eq "nop") {
			$nop++;
		} elsif ($base eq "cbz" || $base eq "cbnz") {
			my $zero = $val->($o->[0]) == 0;
			$jump->($o->[1]) if $zero == ($base eq "cbz");
		} elsif ($base eq "b") {
			$jump->($o->[0]);
		} elsif ($base eq "beq" || $base eq "bne") {
			die "flags read before any set\n" unless defined $z;
			$jump->($o->[0]) if $z == ($base eq "beq");
		} elsif ($base eq "bx" && $o->[0] eq "lr") {
			last;
		} else {
			die sprintf("instruction %s %s at %x not known to this check\n",
				    $op, join(",", @$o), $a);
		}
	}
	print "$dec $nop ", scalar @insn, "\n";
	'
}

status=0
for obj in "${objects[@]}"; do
	[ -f "$obj" ] || { say "$obj: no such object"; status=1; continue; }
	# In ARM ELF a Thumb function's symbol value has bit 0 set.
	value=$("${prefix}readelf" -sW "$obj" | awk -v s="$symbol" '$8 == s && $4 == "FUNC" { print $2; exit }')
	if [ -z "$value" ]; then
		say "$obj: no function $symbol"
		status=1
		continue
	fi
	if (((16#$value & 1) == 0)); then
		say "$obj: $symbol is not Thumb code"
		status=1
		continue
	fi
	if ! counted=$("${prefix}objdump" -d --disassemble="$symbol" "$obj" |
		sed -n "/<$symbol>:\$/,/^\$/p" | interpret); then
		say "$obj: could not count $symbol"
		status=1
		continue
	fi
	read -r decrements nops instructions <<<"$counted"
	verdict=ok
	if [ "$decrements" -ne "$want_decrements" ] || [ "$nops" -ne "$want_nops" ]; then
		verdict="FAIL (want $want_decrements decrements and $want_nops no-operations)"
		status=1
	fi
	printf 'check-bit-delay: %s: %s, Thumb-2, %d instructions: %d decrements, %d no-operations: %s\n' \
		"${obj#"$top"/}" "$symbol" "$instructions" "$decrements" "$nops" "$verdict"
done
exit $status
