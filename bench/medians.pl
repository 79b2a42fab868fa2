#!/usr/bin/perl
# Reads hyperfine JSON exports and prints, for every command name, the
# median of all its timed runs across the files (seconds) and the number
# of runs: "name<TAB>median<TAB>runs".
use strict;
use warnings;

my %times;
my @order;
for my $file (@ARGV) {
    open(my $fh, '<', $file) or die "$file: $!\n";
    local $/;
    my $json = <$fh>;
    while ($json =~ /"command":\s*"((?:[^"\\]|\\.)*)".*?"times":\s*\[([^\]]*)\]/sg) {
        my ($name, $list) = ($1, $2);
        push @order, $name unless exists $times{$name};
        push @{ $times{$name} }, map { $_ + 0 } grep { /\S/ } split /,/, $list;
    }
}
for my $name (@order) {
    my @t = sort { $a <=> $b } @{ $times{$name} };
    my $n = @t;
    my $median = $n % 2 ? $t[ $n / 2 ] : ($t[ $n / 2 - 1 ] + $t[ $n / 2 ]) / 2;
    printf "%s\t%.9f\t%d\n", $name, $median, $n;
}
