#!/usr/bin/perl
# Writes the benchmark's input files into DIR and prints their names, one a
# line. The content comes from a fixed linear congruential generator, so the
# same arguments give the same bytes on every machine and perl version.
#
#   workload.pl DIR COUNT TOTAL_BYTES
use strict;
use warnings;

my ($dir, $count, $total) = @ARGV;
die "usage: workload.pl DIR COUNT TOTAL_BYTES\n" unless defined $total && $count > 0;

my $state = 20250101;
sub next_random {    # 0 .. 2**31-2 (Park-Miller, exact in doubles)
    $state = ($state * 48271) % 2147483647;
    return $state;
}
sub uniform { return next_random() / 2147483647 }

# Sizes: mostly log-uniform from a few bytes to 48 KiB, one file in 32 from
# 150 to 400 KiB, all scaled to the total; about one in twelve is a whole
# number of 128-byte blocks, as text files seldom are.
my @raw = map {
    $_ % 32 == 17
      ? 150 * 1024 + uniform() * 250 * 1024
      : exp(log(20) + uniform() * (log(48 * 1024) - log(20)))
} 0 .. $count - 1;
my $sum = 0;
$sum += $_ for @raw;
my @sizes = map { my $s = int($_ * $total / $sum); $s < 1 ? 1 : $s } @raw;
for my $i (0 .. $#sizes) {
    my $s = $sizes[$i];
    if ($i % 12 == 5) { $s = 128 * int(($s + 127) / 128) }
    elsif ($s % 128 == 0) { $s += 1 }
    $sizes[$i] = $s;
}
my $have = 0;
$have += $_ for @sizes;
# The two largest files take up the difference, so that the total is exact
# and neither becomes a whole number of blocks.
my ($big, $next) = sort { $sizes[$b] <=> $sizes[$a] } 0 .. $#sizes;
$sizes[$big] += $total - $have;
if ($sizes[$big] % 128 == 0) { $sizes[$big] += 1; $sizes[$next] -= 1 }

my @words = qw(the of and to in is for on that with as by this from at be or are
  an it not which have has but all were can was one will when if more no file
  block name library member slot directory copy read write disk buffer index
  length record entry status count total begin end loop call return value);
my @exts = qw(c h asm mac txt doc bas com dat hex prn for pas sub);
my @stems = qw(prog util lib test data main read dump sort edit conv scan);

sub text_bytes {
    my ($n) = @_;
    my $out = '';
    my $line = 0;
    while (length($out) < $n) {
        my $w = $words[next_random() % @words];
        $line += length($w) + 1;
        if ($line > 60 + next_random() % 16) { $out .= "$w\n"; $line = 0 }
        else { $out .= "$w " }
    }
    return substr($out, 0, $n);
}

sub binary_bytes {    # any byte but the end-of-text mark, which would cut printing short
    my ($n) = @_;
    my $out = '';
    while (length($out) < $n) {
        my $b = next_random() & 0xFF;
        $b = 0x1B if $b == 0x1A;
        $out .= chr($b);
    }
    return $out;
}

for my $i (0 .. $count - 1) {
    my $stem = $stems[$i % @stems];
    my $name = sprintf("%s%03d.%s", $stem, $i, $exts[next_random() % @exts]);
    my $data = ($i % 8 == 3) ? binary_bytes($sizes[$i]) : text_bytes($sizes[$i]);
    open(my $fh, '>:raw', "$dir/$name") or die "$dir/$name: $!\n";
    print $fh $data;
    close($fh) or die "$dir/$name: $!\n";
    print "$name\n";
}
