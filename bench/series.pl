#!/usr/bin/perl
# Writes COUNT text files of exactly SIZE bytes into DIR and prints their
# names, one a line: the members of one step of the scaling series. Lines
# of words end in LF; no file holds an end-of-text mark, so printing shows
# every byte.
#
#   series.pl DIR COUNT SIZE
use strict;
use warnings;

my ($dir, $count, $size) = @ARGV;
die "usage: series.pl DIR COUNT SIZE\n" unless defined $size && $count > 0 && $size > 0;
my $line = "member data of the scaling series, one line of sixty-three\n";
for my $i (0 .. $count - 1) {
    my $name = sprintf("m%04d.txt", $i);
    my $text = sprintf("%04d ", $i) . ($line x (int($size / length($line)) + 1));
    open(my $fh, '>:raw', "$dir/$name") or die "$dir/$name: $!\n";
    print $fh substr($text, 0, $size);
    close($fh) or die "$dir/$name: $!\n";
    print "$name\n";
}
