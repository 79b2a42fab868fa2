#!/usr/bin/perl
# Reads the hyperfine JSON exports of the interleaved rounds of one pair of
# commands and prints the medians of both over all runs (seconds), their
# ratio, and the smallest and largest ratio of the per-round medians: the
# spread of the ratio. "mox<TAB>least<TAB>ratio<TAB>low<TAB>high".
#
#   ratios.pl NAME_A NAME_B FILE...
use strict;
use warnings;

my ($first, $second, @files) = @ARGV;
die "usage: ratios.pl NAME_A NAME_B FILE...\n" unless @files;

sub median {
    my @t = sort { $a <=> $b } @_;
    my $n = @t;
    return $n % 2 ? $t[ $n / 2 ] : ($t[ $n / 2 - 1 ] + $t[ $n / 2 ]) / 2;
}

my (%all, @round_ratios);
for my $file (@files) {
    open(my $fh, '<', $file) or die "$file: $!\n";
    local $/;
    my $json = <$fh>;
    my %times;
    while ($json =~ /"command":\s*"((?:[^"\\]|\\.)*)".*?"times":\s*\[([^\]]*)\]/sg) {
        my ($name, $list) = ($1, $2);
        my @t = map { $_ + 0 } grep { /\S/ } split /,/, $list;
        push @{ $times{$name} }, @t;
        push @{ $all{$name} }, @t;
    }
    die "$file: no runs of $first or $second\n" unless $times{$first} && $times{$second};
    push @round_ratios, median(@{ $times{$first} }) / median(@{ $times{$second} });
}
my ($ta, $tb) = (median(@{ $all{$first} }), median(@{ $all{$second} }));
my @sorted = sort { $a <=> $b } @round_ratios;
printf "%.9f\t%.9f\t%.4f\t%.4f\t%.4f\n", $ta, $tb, $ta / $tb, $sorted[0], $sorted[-1];
