#!/usr/bin/perl
# The growth table of bench/run: what one more member costs, from the first
# to the last count of a size, and one more MiB, from the smallest to the
# largest size at 16 members, for mox and its least-work program, with the
# spread of their ratio over the interleaved rounds.
#
#   growth.pl LEAST_TABLE JSON_DIR
#
# LEAST_TABLE holds one row a timed job: "case<TAB>function<TAB>label<TAB>
# mox<TAB>least<TAB>ratio<TAB>low<TAB>high<TAB>group", the case being
# "COUNT x SIZE B"; JSON_DIR/GROUP.ROUND.json are its rounds. A round's
# growth comes from the medians of that round at both ends of the step.
#
# A ratio is met at or below 1.15. Where neither program grows measurably
# (in some round each one's growth is zero or less), there is no cost per
# member to compare, and the row says "flat".
use strict;
use warnings;

my ($table, $json_dir) = @ARGV;
die "usage: growth.pl LEAST_TABLE JSON_DIR\n" unless defined $json_dir;

sub median {
    my @t = sort { $a <=> $b } @_;
    my $n = @t;
    return $n % 2 ? $t[ $n / 2 ] : ($t[ $n / 2 - 1 ] + $t[ $n / 2 ]) / 2;
}

# The per-round medians of mox and least of one group.
my %rounds_of;
sub rounds {
    my ($group) = @_;
    return $rounds_of{$group} if $rounds_of{$group};
    my @rounds;
    for (my $r = 0; -e "$json_dir/$group.$r.json"; ++$r) {
        open(my $fh, '<', "$json_dir/$group.$r.json") or die "$group.$r.json: $!\n";
        local $/;
        my $json = <$fh>;
        my %t;
        while ($json =~ /"command":\s*"((?:[^"\\]|\\.)*)".*?"times":\s*\[([^\]]*)\]/sg) {
            $t{$1} = median(map { $_ + 0 } grep { /\S/ } split /,/, $2);
        }
        push @rounds, [ $t{mox}, $t{least} ];
    }
    return $rounds_of{$group} = \@rounds;
}

my (%job, @jobs, %sizes);
open(my $fh, '<', $table) or die "$table: $!\n";
while (<$fh>) {
    chomp;
    my ($case, $f, $label, $mox, $least, undef, undef, undef, $group) = split /\t/;
    next if $f eq '-' || $case !~ /^(\d+) x (\d+) B$/;
    my ($count, $size) = ($1, $2);
    push @jobs, $label unless $job{$label};
    $job{$label}{$size}{$count} = { mox => $mox, least => $least, group => $group };
    $sizes{$size} = 1;
}

# Growth per unit from point A to point B over DIVISOR units: both programs
# over all runs, and the ratio in each round.
sub growth {
    my ($from, $to, $divisor) = @_;
    my $dm = ($to->{mox} - $from->{mox}) / $divisor;
    my $dl = ($to->{least} - $from->{least}) / $divisor;
    my ($ra, $rb) = (rounds($from->{group}), rounds($to->{group}));
    my (@ratios, @moxes, @leasts);
    for my $r (0 .. ($#$ra < $#$rb ? $#$ra : $#$rb)) {
        my $m = ($rb->[$r][0] - $ra->[$r][0]) / $divisor;
        my $l = ($rb->[$r][1] - $ra->[$r][1]) / $divisor;
        push @moxes,  $m;
        push @leasts, $l;
        push @ratios, $m / $l if $l > 0;
    }
    my @s = sort { $a <=> $b } @ratios;
    # Growth that shows in every round, not only in their medians.
    my $grows = sub { my @v = sort { $a <=> $b } @_; @v && $v[0] > 0 };
    my $ratio = $dl > 0 ? $dm / $dl : undef;
    my $verdict =
        defined $ratio && $ratio <= 1.15 ? 'met'
      : !$grows->(@moxes) && !$grows->(@leasts) ? 'flat'
      : 'MISSED';
    return ($dm, $dl, $ratio, @s ? ($s[0], $s[-1]) : (undef, undef), $verdict);
}

sub row {
    my ($label, $step, $dm, $dl, $ratio, $low, $high, $verdict) = @_;
    my $spread = defined $low ? sprintf('%5.2f .. %-5.2f', $low, $high) : '-';
    printf "%-20s %-10s %10.4f %10.4f %7s  %-13s %s\n", $label, $step, $dm * 1000, $dl * 1000,
        defined $ratio ? sprintf('%.2f', $ratio) : '-', $spread, $verdict;
}

printf "%-20s %-10s %10s %10s %7s  %-13s %s\n", 'job', 'step', 'mox', 'least', 'ratio', 'spread',
    '<= 1.15';
print '-' x 80, "\n";
for my $label (@jobs) {
    for my $size (sort { $a <=> $b } keys %sizes) {
        my $points = $job{$label}{$size} or next;
        my @counts = sort { $a <=> $b } keys %$points;
        next if @counts < 2;
        my ($n0, $n1) = ($counts[0], $counts[-1]);
        row($label, "$size B", growth($points->{$n0}, $points->{$n1}, $n1 - $n0));
    }
    my @at16 = grep { $job{$label}{$_}{16} } sort { $a <=> $b } keys %sizes;
    next if @at16 < 2;
    my ($s0, $s1) = ($at16[0], $at16[-1]);
    my $mib = 16 * ($s1 - $s0) / 1048576;
    row($label, 'per MiB', growth($job{$label}{$s0}{16}, $job{$label}{$s1}{16}, $mib));
}
